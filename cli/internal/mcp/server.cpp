#include "cli/internal/mcp/server.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <istream>
#include <mutex>
#include <ostream>

#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "cli/internal/version/version.h"
#include "sdk/sanitizer/json_value.h"

namespace tollvane::mcp {

namespace {

constexpr auto kToolCallDeadline = std::chrono::seconds(30);

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// An answer: a result, or an error record.
struct Answer {
  ojson result;  // discarded: none
  int code = 0;  // 0: no error
  std::string message;
};

Answer failure(int code, std::string message) {
  return Answer{ojson(ojson::value_t::discarded), code, std::move(message)};
}
Answer success(ojson result) { return Answer{std::move(result), 0, {}}; }

// The id as written back: the request's own JSON text, compacted. Its
// numbers and escapes stay as they were sent; decoding and encoding them
// again would turn 1.0 into 1, -0 into 0, a long integer into a float and a
// lone surrogate escape into U+FFFD.
constexpr std::string_view kNoID = "null";

std::string encodeAnswer(std::string_view id, const Answer& a) {
  ojson rest = ojson::object();
  if (a.code != 0) {
    ojson e = ojson::object();
    e["code"] = a.code;
    e["message"] = a.message;
    rest["error"] = std::move(e);
  } else if (!a.result.is_discarded()) {
    rest["result"] = a.result;
  }
  std::string out = "{\"jsonrpc\":\"2.0\",\"id\":";
  out += id;
  const std::string tail = base::goMarshal(rest);  // "{...}"
  if (tail.size() > 2) out += ",";
  out.append(tail, 1);
  return out;
}

// Moves `i` past the JSON value that starts there in a text already known to
// be valid JSON.
void skipValue(std::string_view s, std::size_t& i) {
  int depth = 0;
  do {
    const char c = s[i];
    if (c == '"') {
      for (++i; s[i] != '"'; ++i) {
        if (s[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '{' || c == '[') {
      ++depth;
      ++i;
    } else if (c == '}' || c == ']') {
      --depth;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ':') {
      ++i;
    } else {
      while (i < s.size() && std::string_view(" \t\r\n,:]}").find(s[i]) == std::string_view::npos) ++i;
    }
  } while (depth > 0);
}

void skipBlanks(std::string_view s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
}

// The text of the last member named `name` (letter case aside) of the object
// that is the valid JSON text `s`, or "" when there is none.
std::string_view rawMember(std::string_view s, std::string_view name) {
  std::string_view found;
  std::size_t i = 0;
  skipBlanks(s, i);
  if (i >= s.size() || s[i] != '{') return found;
  ++i;
  for (;;) {
    skipBlanks(s, i);
    if (s[i] != '"') return found;  // the closing brace
    const std::size_t keyStart = i;
    skipValue(s, i);
    const std::string_view keyText = s.substr(keyStart, i - keyStart);
    skipBlanks(s, i);
    ++i;  // the colon
    skipBlanks(s, i);
    const std::size_t valueStart = i;
    skipValue(s, i);
    std::string key(keyText.substr(1, keyText.size() - 2));
    if (key.find('\\') != std::string::npos) {
      auto decoded = base::parseJSON(keyText);
      key = decoded.ok() && decoded->is_string() ? decoded->get<std::string>() : std::string();
    }
    if (equalFold(key, name)) found = s.substr(valueStart, i - valueStart);
    skipBlanks(s, i);
    if (s[i] != ',') return found;
    ++i;
  }
}

// A raw JSON value without the blanks between its tokens; inside strings
// "<", ">", "&", U+2028 and U+2029 are escaped as in every answer, all else
// is copied byte for byte.
std::string compactRaw(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  bool inString = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (!inString) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      if (c == '"') inString = true;
      out += c;
      continue;
    }
    if (c == '\\') {
      out += c;
      out += raw[++i];
    } else if (c == '"') {
      inString = false;
      out += c;
    } else if (c == '<' || c == '>' || c == '&') {
      out += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026";
    } else if (raw.substr(i).starts_with("\u2028") || raw.substr(i).starts_with("\u2029")) {
      out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

struct Request {
  std::string jsonrpc;
  std::string method;
  std::string rawID;                                // the id's compacted text: "null" when missing
  ojson params = ojson(ojson::value_t::discarded);  // discarded: the key was missing
};

std::string kindName(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::array: return "array";
    case ojson::value_t::object: return "object";
    case ojson::value_t::boolean: return "bool";
    case ojson::value_t::string: return "string";
    case ojson::value_t::null: return "null";
    default: return "number";
  }
}

// Where a number token of the line, outside strings, is too large for a
// double ("1e400"): such a number is valid JSON, but the reader refuses it.
// Each one's offset and length, in text order.
std::vector<std::pair<std::size_t, std::size_t>> overflowingNumbers(std::string_view line) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  bool inString = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) continue;
    std::size_t end = i;
    while (end < line.size() && std::string_view("0123456789+-.eE").find(line[end]) != std::string_view::npos) ++end;
    const std::string token(line.substr(i, end - i));
    if (sanitizer::validJSONNumber(token) && std::isinf(std::strtod(token.c_str(), nullptr)))
      found.emplace_back(i, end - i);
    i = end - 1;
  }
  return found;
}

// The request's fields, keys matched without regard to letter case.
base::Result<Request> decodeRequest(std::string_view line) {
  // The id is kept as raw text and never read as a number, so a number out
  // of a double's range there (or in a member nobody reads) is taken as it
  // was sent. The line is read with each such number written as a 0 padded
  // with blanks to its length; the id's own text is cut from the line as
  // sent. Params are read as values, so such a number there is refused as
  // before (a parse error).
  std::string readable;
  const auto overflows = overflowingNumbers(line);
  if (!overflows.empty()) {
    readable.assign(line);
    for (const auto& [at, len] : overflows) readable.replace(at, len, "0" + std::string(len - 1, ' '));
  }
  const std::string_view text = overflows.empty() ? line : std::string_view(readable);
  auto parsed = base::parseJSON(text);
  if (!parsed.ok()) return parsed.error();
  const ojson& j = *parsed;
  if (!j.is_object()) return base::Error::New("cannot decode " + kindName(j) + " into a request object");
  Request r;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    const ojson& v = it.value();
    const auto text = [&](std::string& out) -> base::Error {
      if (v.is_null()) out.clear();
      else if (v.is_string()) out = v.get<std::string>();
      else return base::Error::New("field \"" + k + "\" holds " + kindName(v) + ", want string");
      return {};
    };
    if (equalFold(k, "jsonrpc")) {
      if (base::Error e = text(r.jsonrpc)) return e;
    } else if (equalFold(k, "method")) {
      if (base::Error e = text(r.method)) return e;
    } else if (equalFold(k, "params")) {
      r.params = v;
    }
  }
  // The line as sent has the same shape as the one read, so its members can
  // be cut from it.
  if (!overflows.empty()) {
    const std::string_view params = rawMember(line, "params");
    const auto offset = static_cast<std::size_t>(params.data() - line.data());
    for (const auto& [at, len] : overflows) {
      if (!params.empty() && at >= offset && at < offset + params.size())
        return base::Error::New("invalid JSON: number overflow parsing '" + std::string(line.substr(at, len)) + "'");
    }
  }
  // Of repeated id members the last one counts.
  const std::string_view id = rawMember(line, "id");
  if (id.empty()) {
    r.rawID = std::string(kNoID);
  } else if (base::validUTF8(id)) {
    r.rawID = compactRaw(id);
  } else {
    // Bytes that are not UTF-8 cannot stand in a JSON answer (in a line that
    // parsed they sit inside strings): each becomes U+FFFD and the rest stays
    // as sent, so a number beyond a double's range beside them comes back too.
    r.rawID = compactRaw(base::lossyUTF8(id));
  }
  return r;
}

Answer handleInitialize() {
  ojson result = ojson::object();
  result["capabilities"] = ojson{{"tools", ojson::object()}};
  result["protocolVersion"] = kProtocolVersion;
  ojson info = ojson::object();
  info["name"] = kServerName;
  info["version"] = version::Resolve().version;
  result["serverInfo"] = std::move(info);
  return success(std::move(result));
}

Answer handleToolsList(const ToolIndex& tools) {
  ojson list = ojson::array();
  for (const auto& [name, tool] : tools) {  // the index is ordered by name
    ojson d = ojson::object();
    d["name"] = tool->Name;
    d["description"] = tool->Description;
    d["inputSchema"] = ojson::parse(tool->InputSchema);
    list.push_back(std::move(d));
  }
  return success(ojson{{"tools", std::move(list)}});
}

// Runs a handler; an exception escaping it becomes the call's error.
base::Result<std::string> invokeHandler(const base::Context& ctx, const Tool& tool, const ojson& args,
                                        std::ostream& err) {
  std::string what;
  try {
    return tool.Handler(ctx, args);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  err << base::goSprintf("tollvane-mcp: tool %q panicked: %v\n", {tool.Name, what});
  return base::errorf("tool %q panicked: %v", {tool.Name, what});
}

Answer handleToolsCall(const ojson& params, const ToolIndex& tools, std::ostream& err, const base::Context& call) {
  if (params.is_discarded()) return failure(kInvalidParams, "invalid tools/call params: unexpected end of JSON input");
  std::string name;
  ojson args;  // null: none sent
  if (!params.is_null()) {
    if (!params.is_object())
      return failure(kInvalidParams, "invalid tools/call params: cannot decode " + kindName(params) + " into params");
    for (auto it = params.begin(); it != params.end(); ++it) {
      if (equalFold(it.key(), "name")) {
        if (it->is_string()) name = it->get<std::string>();
        else if (it->is_null()) name.clear();
        else
          return failure(kInvalidParams,
                         "invalid tools/call params: field \"name\" holds " + kindName(*it) + ", want string");
      } else if (equalFold(it.key(), "arguments")) {
        args = *it;
      }
    }
  }
  auto t = tools.find(name);
  if (t == tools.end()) return failure(kInvalidParams, "unknown tool: " + name);
  const base::Context ctx = call.withTimeout(kToolCallDeadline);
  auto r = invokeHandler(ctx, *t->second, args, err);
  ojson content = ojson::array();
  content.push_back(ojson{{"type", "text"}, {"text", r.ok() ? *r : r.error().message()}});
  ojson result = ojson::object();
  result["content"] = std::move(content);
  if (!r.ok()) result["isError"] = true;
  return success(std::move(result));
}

bool isNotificationMethod(std::string_view m) { return m.starts_with("notifications/"); }

Answer dispatch(const Request& r, const ToolIndex& tools, std::ostream& err, const base::Context& call) {
  if (r.method == "initialize") return handleInitialize();
  if (r.method == "tools/list") return handleToolsList(tools);
  if (r.method == "tools/call") return handleToolsCall(r.params, tools, err, call);
  if (r.method == "ping") return success(ojson::object());
  if (r.method == "notifications/initialized") return success(ojson(ojson::value_t::discarded));
  if (!isNotificationMethod(r.method)) err << base::goSprintf("tollvane-mcp: unknown method %q\n", {r.method});
  return failure(kMethodNotFound, "method not found: " + r.method);
}

}  // namespace

bool LineReader::fill() {
  std::streambuf* sb = in_.rdbuf();
  if (sb == nullptr) return false;
  // One underlying read at most: take what the stream has buffered, or wait
  // for the next chunk, never for a full buffer.
  if (std::char_traits<char>::eq_int_type(sb->sgetc(), std::char_traits<char>::eof())) return false;
  std::streamsize avail = sb->in_avail();
  if (avail <= 0) avail = 1;
  const auto want = std::min<std::streamsize>(avail, static_cast<std::streamsize>(buf_.size()));
  len_ = static_cast<std::size_t>(sb->sgetn(buf_.data(), want));
  pos_ = 0;
  return len_ > 0;
}

LineReader::Line LineReader::readMessageLine(std::size_t limit) {
  Line line;
  std::size_t counted = 0;
  for (;;) {
    if (pos_ == len_ && !fill()) {
      line.end = true;
      return line;
    }
    const char* start = buf_.data() + pos_;
    const std::size_t n = len_ - pos_;
    const void* nl = std::memchr(start, '\n', n);
    const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : n;
    pos_ += take;
    counted += take;
    if (!line.tooLong) {
      if (counted > limit) {
        line.tooLong = true;
        line.bytes.clear();
        line.bytes.shrink_to_fit();
      } else {
        line.bytes.append(start, nl ? take - 1 : take);
      }
    }
    if (nl) return line;
  }
}

std::string handleRequestLine(std::string_view line, const ToolIndex& tools, std::ostream& err,
                              const base::Context& call) {
  auto req = decodeRequest(line);
  if (!req.ok()) return encodeAnswer(kNoID, failure(kParseError, "parse error: " + req.error().message()));
  const bool idAbsent = req->rawID == kNoID;
  if (req->jsonrpc == "2.0") {
    if (isNotificationMethod(req->method)) {
      (void)dispatch(*req, tools, err, call);
      return "";
    }
    if (idAbsent)
      return encodeAnswer(kNoID, failure(kInvalidRequest, "request method " + req->method + " requires an id"));
    return encodeAnswer(req->rawID, dispatch(*req, tools, err, call));
  }
  if (idAbsent) return "";
  return encodeAnswer(req->rawID, failure(kInvalidRequest, "jsonrpc must be \"2.0\""));
}

base::Error serve(std::istream& in, std::ostream& out, std::ostream& err, const std::vector<Tool>& tools,
                  const base::Context& call) {
  ToolIndex index;
  for (const auto& t : tools) index[t.Name] = &t;
  std::mutex writeMu;
  const auto write = [&](std::string answer) {
    if (answer.empty()) return;
    answer += '\n';
    std::lock_guard<std::mutex> lock(writeMu);
    out.write(answer.data(), static_cast<std::streamsize>(answer.size()));
    out.flush();
    out.clear();  // a failed write is nobody's to hear about; the loop goes on
  };
  LineReader reader(in);
  for (;;) {
    LineReader::Line line = reader.readMessageLine(kMaxLineBytes);
    if (line.tooLong) {
      write(encodeAnswer(kNoID,
                         failure(kInvalidRequest, base::goSprintf("message exceeds %d-byte limit", {kMaxLineBytes}))));
    } else if (const std::string body = base::trimSpace(line.bytes); !body.empty()) {
      write(handleRequestLine(body, index, err, call));
    }
    // A stopped server ends once the line in hand is answered.
    if (base::Error e = call.err()) return e;
    if (line.end) return {};
  }
}

base::Error Run(std::istream& in, std::ostream& out, std::ostream& err, const Session& session,
                const base::Context& call) {
  const std::vector<Tool> tools = registerTools(session);
  return serve(in, out, err, tools, call);
}

}  // namespace tollvane::mcp
