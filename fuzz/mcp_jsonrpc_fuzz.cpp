// The MCP server's input on arbitrary bytes: the lines go through the loop
// with a tool that echoes its arguments. Beyond not crashing, every line the
// server writes must be one JSON-RPC 2.0 answer object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "base/json.h"
#include "cli/internal/mcp/server.h"

namespace {

using tollvane::base::ojson;

void check(bool ok) {
  if (!ok) std::abort();
}

const std::vector<tollvane::mcp::Tool>& tools() {
  static const std::vector<tollvane::mcp::Tool> t = {
      {"echo", "echoes its arguments", R"({"type":"object"})",
       [](const tollvane::base::Context&, const ojson& args) -> tollvane::base::Result<std::string> {
         if (args.is_object() && args.contains("fail")) return tollvane::base::Error::New("asked to fail");
         return tollvane::base::goMarshal(args);
       }}};
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out, err;
  check(!tollvane::mcp::serve(in, out, err, tools()));
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    auto answer = tollvane::base::parseStrict(line);
    check(answer.ok() && answer->is_object());
    check((*answer)["jsonrpc"] == "2.0" && answer->contains("id"));
    check(answer->contains("result") != answer->contains("error"));
  }
  return 0;
}
