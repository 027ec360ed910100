#include "sdk/sanitizer/restore.h"

#include <cstring>
#include <vector>

#include "base/strings.h"
#include "sdk/sanitizer/placeholder.h"

namespace tollvane::sanitizer {

namespace {

bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The token of a whole placeholder starting at `at`, or empty.
std::string_view tokenAt(std::string_view text, std::size_t at) {
  if (text.size() - at < kPlaceholderLength) return {};
  const std::string_view token = text.substr(at + kPlaceholderPrefix.size(), kTokenLength);
  for (char c : token)
    if (!isLowerHex(c)) return {};
  if (text.substr(at + kPlaceholderPrefix.size() + kTokenLength, kPlaceholderSuffix.size()) != kPlaceholderSuffix)
    return {};
  return token;
}

// Restores one decoded value: a string on its own, anything else member by
// member.
bool restoreValue(JSONValue& v, const Mapping& mapping) {
  if (v.isString()) {
    bool replaced = false;
    std::string text = restoreInText(v.text, mapping, &replaced);
    if (replaced) v.text = std::move(text);
    return replaced;
  }
  return restoreJSONValue(v, mapping);
}

}  // namespace

const KeySet& restoreSkipKeys() {
  static const KeySet k{"input", "arguments", "args", "partial_json"};
  return k;
}

std::string restoreInText(std::string_view text, const Mapping& mapping, bool* replaced) {
  if (replaced) *replaced = false;
  // Every placeholder begins with this prefix; most texts hold none.
  const std::size_t first = text.find(kPlaceholderPrefix);
  if (first == std::string_view::npos) return std::string(text);
  // The same placeholders placeholderRe() finds, left to right, looked for
  // by hand: this runs over every streamed delta.
  std::string out;
  bool any = false;
  std::size_t copied = 0;
  for (std::size_t at = first; at != std::string_view::npos; at = text.find(kPlaceholderPrefix, at)) {
    const std::string_view token = tokenAt(text, at);
    if (token.empty()) {
      ++at;
      continue;
    }
    if (auto real = mapping.Lookup(token)) {
      if (!any) out.reserve(text.size());
      out.append(text.substr(copied, at - copied));
      out.append(*real);
      copied = at + kPlaceholderLength;
      any = true;
    }
    at += kPlaceholderLength;
  }
  if (!any) return std::string(text);
  out.append(text.substr(copied));
  if (replaced) *replaced = true;
  return out;
}

bool restoreJSONValue(JSONValue& value, const Mapping& mapping) {
  // Containers still to walk, on the heap, so that nesting costs no stack.
  std::vector<JSONValue*> pending{&value};
  const auto& skip = restoreSkipKeys();
  bool changed = false;
  const auto restoreString = [&](JSONValue& member) {
    bool replaced = false;
    std::string text = restoreInText(member.text, mapping, &replaced);
    if (replaced) {
      member.text = std::move(text);
      changed = true;
    }
  };
  while (!pending.empty()) {
    JSONValue* v = pending.back();
    pending.pop_back();
    for (auto& [key, member] : v->members) {
      if (skip.contains(key)) continue;
      if (member.isString()) {
        restoreString(member);
      } else if (member.isObject() || member.isArray()) {
        pending.push_back(&member);
      }
    }
    for (auto& item : v->items)
      if (item.isObject() || item.isArray()) pending.push_back(&item);
  }
  return changed;
}

std::string restoreBufferedJSON(std::string_view body, const Mapping& mapping) {
  auto first = decodeFirstJSON(body);
  if (!first) return std::string(body);
  std::size_t rest = first->end;
  while (rest < body.size() && isJSONSpace(body[rest])) ++rest;
  if (rest == body.size() || body[rest] == ']' || body[rest] == '}') {
    if (!restoreValue(first->value, mapping)) return std::string(body);
    auto encoded = encodeJSONNoHTMLEscape(first->value, body.size());
    return encoded ? std::move(*encoded) : std::string(body);
  }
  // A sequence of values: every one must decode and encode.
  std::string out;
  bool changed = false;
  std::size_t pos = 0;
  while (true) {
    while (pos < body.size() && isJSONSpace(body[pos])) ++pos;
    if (pos == body.size()) break;
    auto next = decodeFirstJSON(body, pos);
    if (!next) return std::string(body);
    changed = restoreValue(next->value, mapping) || changed;
    auto encoded = encodeJSONNoHTMLEscape(next->value);
    if (!encoded) return std::string(body);
    if (!out.empty()) out.push_back('\n');
    out.append(*encoded);
    pos = next->end;
  }
  return changed ? out : std::string(body);
}

std::string restoreNDJSON(std::string_view body, const Mapping& mapping) {
  std::string out;
  out.reserve(body.size());
  bool changed = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = body.find('\n', start);
    const std::string_view line =
        body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!base::trimSpaceASCII(line).empty()) {
      std::string restored = restoreBufferedJSON(line, mapping);
      if (restored != line) {
        out.append(restored);
        changed = true;
      } else {
        out.append(line);
      }
    } else {
      out.append(line);
    }
    if (nl == std::string_view::npos) break;
    out.push_back('\n');
    start = nl + 1;
  }
  return changed ? out : std::string(body);
}

std::string restoreResponseBytes(std::string_view body, std::string_view contentType, const Mapping& mapping) {
  if (body.empty()) return {};
  if (isNDJSONContentType(contentType)) return restoreNDJSON(body, mapping);
  std::size_t first = 0;
  while (first < body.size() && isJSONSpace(body[first])) ++first;
  if (first < body.size() && (body[first] == '"' || body[first] == '[' || body[first] == '{'))
    return restoreBufferedJSON(body, mapping);
  return restoreInText(body, mapping);
}

std::string normaliseContentType(std::string_view contentType) {
  std::string v = base::toLowerASCII(base::trimSpaceASCII(contentType));
  const std::size_t semi = v.find(';');
  if (semi != std::string::npos) v.resize(semi);
  return std::string(base::trimSpaceASCII(v));
}

bool isBinaryContentType(std::string_view contentType) {
  const std::string v = normaliseContentType(contentType);
  return v.starts_with("image/") || v.starts_with("audio/") || v.starts_with("video/") ||
         v == "application/octet-stream";
}

bool isSSEContentType(std::string_view contentType) {
  return normaliseContentType(contentType).find("event-stream") != std::string::npos;
}

bool isNDJSONContentType(std::string_view contentType) {
  const std::string v = normaliseContentType(contentType);
  for (std::string_view t : {"application/jsonl", "application/ndjson", "application/x-jsonl", "application/x-ndjson",
                             "application/json-lines", "application/x-json-stream"})
    if (v == t) return true;
  return v.ends_with("+json-seq") || v.find("ndjson") != std::string::npos || v.find("jsonl") != std::string::npos;
}

}  // namespace tollvane::sanitizer
