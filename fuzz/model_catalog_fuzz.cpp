// The model catalogue's scanners over a tool's request body: the top-level
// member search, the value end, and the alias rewrite that splices the real
// id in. Whatever the body, they end, stay inside it, and a rewrite changes
// only the "model" value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/cmd/use/model_catalog.h"

namespace {

using namespace tollvane;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  const auto range = cmd::topLevelStringValueRange(body, "model");
  if (range) {
    check(range->start < range->end && range->end <= body.size());
    check(body[range->start] == '"' && body[range->end - 1] == '"');
  }
  for (std::size_t start : {std::size_t{0}, size / 2, size}) {
    if (auto end = cmd::jsonValueEnd(body, start)) check(*end > start && *end <= body.size());
  }

  static const cmd::AliasMap aliases = {
      {"claude-tollvane-a", "deepseek/v3:free"},
      {"claude-tollvane-b", "<&>\"\\"},
      {"", "empty"},
  };
  base::server::Request req;
  req.method = "POST";
  req.body = std::string(body);
  const base::Error err = cmd::rewriteModelAlias(req, aliases);
  check(!err);
  if (req.body != body) {
    // Only the value found changed: the bytes around it are kept.
    check(range.has_value());
    check(req.body.compare(0, range->start, body.substr(0, range->start)) == 0);
    const std::size_t tail = body.size() - range->end;
    check(req.body.size() >= tail && req.body.compare(req.body.size() - tail, tail, body.substr(range->end)) == 0);
    check(req.headers.get("Content-Length").empty());
  }
  return 0;
}
