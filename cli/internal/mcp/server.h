// The MCP server: JSON-RPC 2.0 over standard input and output, one object per
// line. It reads a line, answers it completely, and reads the next until the
// input ends; standard output carries nothing but answer lines.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cli/internal/mcp/tools.h"

namespace tollvane::mcp {

inline constexpr std::size_t kMaxLineBytes = 1048576;  // the line feed included
inline constexpr std::size_t kReadBufferBytes = 65536;
inline constexpr std::string_view kProtocolVersion = "2024-11-05";
inline constexpr std::string_view kServerName = "tollvane-mcp";

// Serves the fifteen tools until the input ends (no error then), on the
// session's folder and client options. The tools' calls go under `call`
// (each with a deadline of its own): once it is stopped, the call under way
// ends, its answer is written and the server ends with the context's error.
base::Error Run(std::istream& in, std::ostream& out, std::ostream& err, const Session& session,
                const base::Context& call);
base::Error serve(std::istream& in, std::ostream& out, std::ostream& err, const std::vector<Tool>& tools,
                  const base::Context& call = {});

// Buffered reads of whole lines from a stream, never holding more than the
// limit of one line.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in), buf_(kReadBufferBytes) {}
  struct Line {
    std::string bytes;     // without its line feed; empty when too long
    bool tooLong = false;  // the line, line feed counted, exceeded the limit
    bool end = false;      // the input ended (after these bytes, if any)
  };
  Line readMessageLine(std::size_t limit);

 private:
  bool fill();
  std::istream& in_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, len_ = 0;
};

using ToolIndex = std::map<std::string, const Tool*, std::less<>>;

// Classifies one non-empty line and returns its answer line (without line
// feed), or "" when the line gets no answer.
std::string handleRequestLine(std::string_view line, const ToolIndex& tools, std::ostream& err,
                              const base::Context& call);

}  // namespace tollvane::mcp
