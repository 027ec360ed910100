// The `computer` command on arbitrary words: the bytes are split into words
// at NUL bytes (the part after the first newline is standard input) and run
// through the command's own option rules and the service's request checks on
// this build's service. Every run must end with an error value or output;
// a JSON envelope, when written, is one line that reads back as JSON, and
// the indented record of a plain `capabilities` comes only with success.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "cli/cmd/computer/computer.h"
#include "cli/internal/computeruse/service.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = bytes.find('\n');
  const std::string args = bytes.substr(0, nl);
  const std::string input = nl == std::string::npos ? "" : bytes.substr(nl + 1);
  std::vector<std::string> words(1);
  for (char c : args) {
    if (c == '\0') {
      words.emplace_back();
    } else {
      words.back() += c;
    }
  }

  static auto service = tollvane::cmd::computer::newCommandService(*tollvane::computeruse::NewDefaultService());
  std::istringstream in(input);
  std::ostringstream out;
  const tollvane::base::Error err = tollvane::cmd::computer::run(tollvane::base::Context(), words, *service, in, out);
  const std::string text = out.str();
  if (!text.empty() && text.front() == '{') {
    auto parsed = tollvane::base::parseStrict(text);
    check(parsed.ok() && text.back() == '\n');
    if (text.find('\n') == text.size() - 1) {
      // An envelope: one line, "ok" false exactly when the run failed.
      check(parsed->contains("ok") && (*parsed)["ok"].get<bool>() == !err);
    } else {
      // The indented record of a plain `capabilities`, written only on success.
      check(!err);
    }
  }
  return 0;
}
