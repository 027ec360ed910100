// The MCP server's input on arbitrary bytes: the lines go through the loop
// with a tool that echoes its arguments. Beyond not crashing, every line the
// server writes must be one JSON-RPC 2.0 answer object.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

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

// The line with each number beyond a double's range outside strings written
// as 0. Ids come back as sent, and JSON allows such a number ("1e400"), but
// the strict reader refuses it.
std::string withBigNumbersAsZero(const std::string& line) {
  std::string out;
  bool inString = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inString || c == '"') {
      if (inString && c == '\\') {
        out += c;
        out += line[++i];
        continue;
      }
      if (c == '"') inString = !inString;
      out += c;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && std::string_view("0123456789+-.eE").find(line[end]) != std::string_view::npos) ++end;
    if (end == i) {
      out += c;
      continue;
    }
    const std::string token = line.substr(i, end - i);
    out += std::isinf(std::strtod(token.c_str(), nullptr)) ? "0" : token;
    i = end - 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out, err;
  check(!tollvane::mcp::serve(in, out, err, tools()));
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    auto answer = tollvane::base::parseStrict(withBigNumbersAsZero(line));
    check(answer.ok() && answer->is_object());
    check((*answer)["jsonrpc"] == "2.0" && answer->contains("id"));
    check(answer->contains("result") != answer->contains("error"));
  }
  return 0;
}
