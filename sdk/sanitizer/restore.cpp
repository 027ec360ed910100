#include "sdk/sanitizer/restore.h"

#include <cstring>
#include <optional>
#include <vector>

#include "base/strings.h"
#include "sdk/sanitizer/json_value.h"
#include "sdk/sanitizer/placeholder.h"

namespace tollvane::sanitizer {

namespace {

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

// The characters between a placeholder's "<<" and ">>". A JSON encoder may
// write "<" and ">" as escapes (as HTML-safe ones do); one that wrote any of
// these so would hide a placeholder from a search of the bytes.
bool inPlaceholderMiddle(unsigned code) {
  if ((code >= '0' && code <= '9') || (code >= 'a' && code <= 'f') || code == '_') return true;
  return code < 0x80 && std::string_view("TOLVANESCR").find(static_cast<char>(code)) != std::string_view::npos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with its placeholders the mapping knows replaced, told as parts;
// nothing when it holds none. The same placeholders placeholderRe() finds,
// left to right, looked for by hand: this runs over every streamed delta.
std::optional<TextParts> restoreParts(std::string_view text, const Mapping& mapping) {
  std::optional<TextParts> parts;
  std::size_t kept = 0;
  for (std::size_t at = text.find(kPlaceholderPrefix); at != std::string_view::npos;
       at = text.find(kPlaceholderPrefix, at)) {
    const std::string_view token = tokenAt(text, at);
    if (token.empty()) {
      ++at;
      continue;
    }
    if (auto real = mapping.Lookup(token)) {
      if (!parts) parts.emplace();
      if (at > kept) parts->push_back({kept, at, {}});
      // An empty value is written as an empty range.
      parts->push_back({at, at, std::move(*real)});
      kept = at + kPlaceholderLength;
    }
    at += kPlaceholderLength;
  }
  if (parts && kept < text.size()) parts->push_back({kept, text.size(), {}});
  return parts;
}

// Restores a value read in place: a string on its own, anything else member
// by member (strings that are array elements and members beneath
// restoreSkipKeys() keep their placeholders). True when anything changed.
bool restoreInPlace(InPlaceJSON& doc, const Mapping& mapping) {
  using Index = InPlaceJSON::Index;
  const auto restoreString = [&](Index i) {
    auto parts = restoreParts(doc.text(i), mapping);
    if (parts) doc.replace(i, *parts);
    return parts.has_value();
  };
  if (doc.node(0).kind == JSONValue::Kind::String) return restoreString(0);
  const auto& skip = restoreSkipKeys();
  // Containers still to walk, on the heap, so that nesting costs no stack.
  std::vector<Index> pending{0};
  bool changed = false;
  while (!pending.empty()) {
    const Index v = pending.back();
    pending.pop_back();
    const bool object = doc.node(v).kind == JSONValue::Kind::Object;
    if (!object && doc.node(v).kind != JSONValue::Kind::Array) continue;
    for (Index c = doc.node(v).firstChild; c != InPlaceJSON::kNone; c = doc.node(c).next) {
      const InPlaceJSON::Node& n = doc.node(c);
      if (object && skip.contains(n.key)) continue;
      if (n.kind == JSONValue::Kind::String) {
        if (object) changed = restoreString(c) || changed;
      } else if (n.kind == JSONValue::Kind::Object || n.kind == JSONValue::Kind::Array) {
        pending.push_back(c);
      }
    }
  }
  return changed;
}

// The body restored as one JSON document or a sequence of them, or nothing
// when it stays as it came.
std::optional<std::string> restoredJSON(std::string_view body, const Mapping& mapping) {
  auto first = InPlaceJSON::read(body);
  if (!first) return std::nullopt;
  std::size_t rest = first->end();
  while (rest < body.size() && isJSONSpace(body[rest])) ++rest;
  if (rest == body.size() || body[rest] == ']' || body[rest] == '}') {
    if (!restoreInPlace(*first, mapping)) return std::nullopt;
    // A restored value is about as long as its placeholder or shorter.
    return first->encode(body.size() + 64);
  }
  // A sequence of values: every one must decode, and all are written again.
  std::string out;
  bool changed = false;
  std::size_t pos = 0;
  while (true) {
    while (pos < body.size() && isJSONSpace(body[pos])) ++pos;
    if (pos == body.size()) break;
    auto next = InPlaceJSON::read(body, pos);
    if (!next) return std::nullopt;
    changed = restoreInPlace(*next, mapping) || changed;
    if (!out.empty()) out.push_back('\n');
    out.append(next->encode());
    pos = next->end();
  }
  if (!changed) return std::nullopt;
  return out;
}

// JSON lines restored line by line, or nothing when none changed. Lines that
// stay keep their bytes; the output is made only once a line changed.
std::optional<std::string> restoredNDJSON(std::string_view body, const Mapping& mapping) {
  std::optional<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = body.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? body.size() : nl;
    const std::string_view line = body.substr(start, end - start);
    std::optional<std::string> restored;
    if (!base::trimSpaceASCII(line).empty()) restored = restoredJSON(line, mapping);
    if (restored && !out) {
      out.emplace();
      out->reserve(body.size() + 64);
      out->append(body.substr(0, start));
    }
    if (out) out->append(restored ? std::string_view(*restored) : line);
    if (nl == std::string_view::npos) break;
    if (out) out->push_back('\n');
    start = nl + 1;
  }
  return out;
}

}  // namespace

const KeySet& restoreSkipKeys() {
  static const KeySet k{"input", "arguments", "args", "partial_json"};
  return k;
}

std::string restoreInText(std::string_view text, const Mapping& mapping, bool* replaced) {
  auto parts = restoreParts(text, mapping);
  if (replaced) *replaced = parts.has_value();
  return parts ? joinParts(text, *parts) : std::string(text);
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

bool mayQuoteKnownPlaceholder(std::string_view body, const Mapping& mapping) {
  constexpr std::string_view kMiddle = kPlaceholderPrefix.substr(2);
  const char* const begin = body.data();
  const char* const end = begin + body.size();
  for (const char* p = begin;
       (p = static_cast<const char*>(::memmem(p, static_cast<std::size_t>(end - p), kMiddle.data(), kMiddle.size())));
       ++p) {
    // Its "<<" and ">>" may be escapes: the token and the "__" after it
    // decide.
    const std::string_view after = body.substr(static_cast<std::size_t>(p - begin) + kMiddle.size());
    bool whole = after.size() >= kTokenLength + 2 && after.substr(kTokenLength, 2) == "__";
    for (std::size_t i = 0; whole && i < kTokenLength; ++i) whole = isLowerHex(after[i]);
    if (whole && mapping.Lookup(after.substr(0, kTokenLength))) return true;
  }
  // A character of the middle written as an escape: only reading the JSON
  // tells what it holds.
  for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p))));
       ++p) {
    if (end - p < 6 || p[1] != 'u') continue;
    int code = 0;
    bool hex = true;
    for (int i = 2; hex && i < 6; ++i) {
      const int d = hexValue(p[i]);
      hex = d >= 0;
      code = code * 16 + d;
    }
    if (hex && inPlaceholderMiddle(static_cast<unsigned>(code))) return true;
  }
  return false;
}

std::string restoreBufferedJSON(std::string_view body, const Mapping& mapping) {
  if (!mayQuoteKnownPlaceholder(body, mapping)) return std::string(body);
  auto restored = restoredJSON(body, mapping);
  return restored ? std::move(*restored) : std::string(body);
}

std::string restoreNDJSON(std::string_view body, const Mapping& mapping) {
  if (!mayQuoteKnownPlaceholder(body, mapping)) return std::string(body);
  auto restored = restoredNDJSON(body, mapping);
  return restored ? std::move(*restored) : std::string(body);
}

std::string restoreResponseBytes(std::string body, std::string_view contentType, const Mapping& mapping) {
  // Most answers quote no placeholder the mapping knows: they are neither
  // read nor copied.
  if (body.empty() || !mayQuoteKnownPlaceholder(body, mapping)) return body;
  std::optional<std::string> restored;
  if (isNDJSONContentType(contentType)) {
    restored = restoredNDJSON(body, mapping);
  } else {
    std::size_t first = 0;
    while (first < body.size() && isJSONSpace(body[first])) ++first;
    if (first < body.size() && (body[first] == '"' || body[first] == '[' || body[first] == '{')) {
      restored = restoredJSON(body, mapping);
    } else {
      bool replaced = false;
      std::string text = restoreInText(body, mapping, &replaced);
      if (replaced) restored = std::move(text);
    }
  }
  return restored ? std::move(*restored) : std::move(body);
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
