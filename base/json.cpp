#include "base/json.h"

#include <vector>

#include "base/crypto.h"
#include "base/gofmt.h"

namespace tollvane::base {

namespace {

void newline(std::string& out, std::string_view indent, int depth) {
  out += '\n';
  for (int i = 0; i < depth; ++i) out += indent;
}

// Everything but arrays and objects. Kept out of marshalValue so that the
// recursion's frames stay small: a document at the readers' nesting cap is
// written on a 1 MiB stack, sanitizer builds included.
[[gnu::noinline]] void marshalScalar(std::string& out, const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case ojson::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
    case ojson::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    case ojson::value_t::number_float: out += formatJSONFloat(v.get<double>()); return;
    case ojson::value_t::string: out += goQuoteJSON(v.get_ref<const std::string&>()); return;
    case ojson::value_t::binary: {
      // Bytes are written as Base64 text, as Go writes a []byte.
      const auto& bin = v.get_binary();
      out += goQuoteJSON(base64Encode(std::string_view(reinterpret_cast<const char*>(bin.data()), bin.size())));
      return;
    }
    default: out += "null"; return;
  }
}

[[gnu::noinline]] void marshalKey(std::string& out, const std::string& key, std::string_view indent) {
  out += goQuoteJSON(key);
  out += indent.empty() ? ":" : ": ";
}

void marshalValue(std::string& out, const ojson& v, std::string_view indent, int depth) {
  const bool isArray = v.is_array();
  if (!isArray && !v.is_object()) {
    marshalScalar(out, v);
    return;
  }
  if (v.empty()) {
    out += isArray ? "[]" : "{}";
    return;
  }
  out += isArray ? '[' : '{';
  auto item = [&](std::size_t i) {
    if (i > 0) out += ',';
    if (!indent.empty()) newline(out, indent, depth + 1);
  };
  std::size_t i = 0;
  if (isArray) {
    for (const ojson& element : v.get_ref<const ojson::array_t&>()) {
      item(i++);
      marshalValue(out, element, indent, depth + 1);
    }
  } else {
    for (const auto& member : static_cast<const ojson::object_t::Container&>(v.get_ref<const ojson::object_t&>())) {
      item(i++);
      marshalKey(out, member.first, indent);
      marshalValue(out, member.second, indent, depth + 1);
    }
  }
  if (!indent.empty()) newline(out, indent, depth);
  out += isArray ? ']' : '}';
}

bool isEmptyValue(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::null:
    case ojson::value_t::discarded: return true;
    case ojson::value_t::boolean: return !v.get<bool>();
    case ojson::value_t::number_integer: return v.get<std::int64_t>() == 0;
    case ojson::value_t::number_unsigned: return v.get<std::uint64_t>() == 0;
    case ojson::value_t::number_float: return v.get<double>() == 0;
    case ojson::value_t::string: return v.get_ref<const std::string&>().empty();
    case ojson::value_t::binary: return v.get_binary().empty();
    case ojson::value_t::array:
    case ojson::value_t::object: return v.empty();
  }
  return false;
}

// Index just past white space and comments from i; npos for a comment that never ends.
std::size_t skipSpaceAndComments(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const std::size_t close = s.find("*/", i + 2);
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close + 2;
    } else {
      break;
    }
  }
  return i;
}

// Blanks out comments and the commas before a closing bracket; line breaks
// stay, so parse errors still name the right line and column.
Result<std::string> stripComments(std::string_view s) {
  std::string out(s);
  auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      if (out[k] != '\n' && out[k] != '\r') out[k] = ' ';
    }
  };
  std::size_t i = 0;
  char prev = 0;  // the last character outside white space and comments
  while (i < s.size()) {
    const char c = s[i];
    const char before = prev;
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '/') prev = c;
    if (c == '"') {
      // Copy a string literal as is, escapes included.
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '/' && i + 1 < s.size() && (s[i + 1] == '/' || s[i + 1] == '*')) {
      const std::size_t next = skipSpaceAndComments(s, i);
      if (next == std::string_view::npos) return Error::New("invalid JSON: unterminated comment");
      blank(i, next);
      i = next;
    } else if (c == ',') {
      const std::size_t next = skipSpaceAndComments(s, i + 1);
      if (next == std::string_view::npos) return Error::New("invalid JSON: unterminated comment");
      // Only a comma after a value is a trailing one: "[,]" stays an error.
      const bool afterValue = before != '[' && before != '{' && before != ',';
      if (afterValue && next < s.size() && (s[next] == ']' || s[next] == '}')) blank(i, i + 1);
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string goMarshal(const ojson& value, std::string_view indent) {
  std::string out;
  marshalValue(out, value, indent, 0);
  return out;
}

std::string goQuoteJSON(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          // Other controls, and "<", ">", "&" so the text is safe inside HTML.
          if (b < 0x20 || b == '<' || b == '>' || b == '&') {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    const DecodedRune d = decodeRune(s, i);
    if (d.rune == 0xFFFD && d.size == 1) {
      out += "\\ufffd";
    } else if (d.rune == 0x2028 || d.rune == 0x2029) {
      // Line and paragraph separators end a line in JavaScript.
      out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  out += '"';
  return out;
}

Record& Record::set(std::string_view key, ojson value) {
  obj_[std::string(key)] = std::move(value);
  return *this;
}

Record& Record::optional(std::string_view key, const ojson& value) {
  if (!isEmptyValue(value)) obj_[std::string(key)] = value;
  return *this;
}

Result<ojson> parseWithComments(std::string_view text) {
  auto stripped = stripComments(text);
  if (!stripped.ok()) return stripped.error();
  return parseJSON(*stripped);
}

}  // namespace tollvane::base
