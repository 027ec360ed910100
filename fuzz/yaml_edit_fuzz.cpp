// Fuzzes the YAML line editor with arbitrary text. The first byte picks the
// edit (which key path, set or remove); the rest is the document. Whatever
// the text, the editor must end, and an edit it accepts must read back and
// be stable: making the same edit again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/internal/tools/yaml_edit.h"

namespace yamledit = tollvane::tools::yamledit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::vector<std::vector<std::string>> paths = {
      {"llm-pi-ai", "providers", "tollvane"}, {"TOLLVANE_API_KEY"}, {"a"}, {"a", "b"}};
  const uint8_t pick = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto& path = paths[pick % paths.size()];
  const yamledit::Value value =
      (pick & 0x40) ? yamledit::Value::str("0123")
                    : yamledit::Value::map({{"id", yamledit::Value::str("m1")},
                                            {"list", yamledit::Value::seq({yamledit::Value::str("true")})}});
  const yamledit::Edit edit = (pick & 0x80) ? yamledit::Edit::remove(path) : yamledit::Edit::set(path, value);

  auto out = yamledit::applyEdit(text, edit);
  if (!out) return 0;
  if (!yamledit::parse(*out)) std::abort();
  auto again = yamledit::applyEdit(*out, edit);
  if (!again || *again != *out) std::abort();
  return 0;
}
