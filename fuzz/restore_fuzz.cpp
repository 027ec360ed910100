// Restoring a buffered answer on arbitrary bodies: it must never crash, and
// must give what reading the whole body as a tree of values and writing it
// again gives (the way restoring was first done), but for the escapes it
// keeps from the body (their decoded text the same), though it reads only
// bodies that may quote a known placeholder, and those in place. The
// first input byte picks the content type; the bytes 0x01 to 0x04 stand for
// the placeholder the mapping knows as it is, with "<" and ">" escaped, with
// the characters between them escaped, and a placeholder it does not know.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/sanitizer_fuzz.h"
#include "sdk/sanitizer/json_value.h"
#include "sdk/sanitizer/mapping.h"
#include "sdk/sanitizer/placeholder.h"
#include "sdk/sanitizer/restore.h"

namespace {

namespace s = tollvane::sanitizer;

void check(bool ok) {
  if (!ok) std::abort();
}

std::string escape(std::string_view text, std::string_view which) {
  std::string out;
  for (char c : text) {
    if (which.find(c) == std::string_view::npos) {
      out.push_back(c);
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
    out += buf;
  }
  return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The tree walk: one value restored and written again, or nothing.
std::optional<std::string> treeValue(s::JSONValue v, const s::Mapping& m, bool& changed) {
  if (v.isString()) {
    bool replaced = false;
    std::string text = s::restoreInText(v.text, m, &replaced);
    if (replaced) v.text = std::move(text);
    changed = changed || replaced;
  } else {
    changed = s::restoreJSONValue(v, m) || changed;
  }
  auto encoded = s::encodeJSONNoHTMLEscape(v);
  if (!encoded) return std::nullopt;
  return *encoded;
}

std::string treeJSON(std::string_view body, const s::Mapping& m) {
  auto first = s::decodeFirstJSON(body);
  if (!first) return std::string(body);
  std::size_t rest = first->end;
  while (rest < body.size() && isSpace(body[rest])) ++rest;
  if (rest == body.size() || body[rest] == ']' || body[rest] == '}') {
    bool changed = false;
    auto one = treeValue(std::move(first->value), m, changed);
    return changed && one ? *one : std::string(body);
  }
  std::string out;
  bool changed = false;
  for (std::size_t pos = 0;;) {
    while (pos < body.size() && isSpace(body[pos])) ++pos;
    if (pos == body.size()) break;
    auto next = s::decodeFirstJSON(body, pos);
    if (!next) return std::string(body);
    auto one = treeValue(std::move(next->value), m, changed);
    if (!one) return std::string(body);
    if (!out.empty()) out.push_back('\n');
    out += *one;
    pos = next->end;
  }
  return changed ? out : std::string(body);
}

std::string treeRestore(std::string_view body, std::string_view contentType, const s::Mapping& m) {
  if (body.empty()) return {};
  if (s::isNDJSONContentType(contentType)) {
    std::string out;
    for (std::size_t start = 0;;) {
      const std::size_t nl = body.find('\n', start);
      const std::string_view line = body.substr(start, nl == std::string_view::npos ? nl : nl - start);
      bool blank = true;
      for (char c : line) blank = blank && isSpace(c);
      out += blank ? std::string(line) : treeJSON(line, m);
      if (nl == std::string_view::npos) break;
      out.push_back('\n');
      start = nl + 1;
    }
    return out;
  }
  std::size_t first = 0;
  while (first < body.size() && isSpace(body[first])) ++first;
  if (first < body.size() && (body[first] == '"' || body[first] == '[' || body[first] == '{')) return treeJSON(body, m);
  return s::restoreInText(body, m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static s::Mapping mapping(std::string(32, 'k'), 10);
  static const std::string known = mapping.PutOrGet("sk-ant-REAL\"VALUE<&>-0123456789abcdef");
  static const std::string stand[] = {known, escape(known, "<>"), escape(known, "<>_TOLVANESCR0123456789abcdef"),
                                      s::placeholderForToken(std::string(32, 'e'))};
  static const std::string_view types[] = {"application/json", "application/x-ndjson", "text/plain"};
  std::string body;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] >= 1 && data[i] <= 4) {
      body += stand[data[i] - 1];
    } else {
      body.push_back(static_cast<char>(data[i]));
    }
  }
  const std::string_view type = types[data[0] % 3];
  check(sanitizer_fuzz::canonicalLiterals(s::restoreResponseBytes(body, type, mapping)) ==
        sanitizer_fuzz::canonicalLiterals(treeRestore(body, type, mapping)));
  return 0;
}
