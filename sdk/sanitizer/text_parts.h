// A text told as the parts it is made of: ranges of another text kept as
// they are, and new text between them. A rewritten string is told so, so
// that what it keeps can be written from where it already lies instead of
// being copied into a new string first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tollvane::sanitizer {

struct TextPart {
  // The range [start, end) of the original text, kept; or, when `text` is
  // not empty, that text instead.
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;
};
using TextParts = std::vector<TextPart>;

// The text the parts make of `original`.
inline std::string joinParts(std::string_view original, const TextParts& parts) {
  std::size_t size = 0;
  for (const auto& p : parts) size += p.text.empty() ? p.end - p.start : p.text.size();
  std::string out;
  out.reserve(size);
  for (const auto& p : parts) {
    if (p.text.empty()) {
      out.append(original.substr(p.start, p.end - p.start));
    } else {
      out.append(p.text);
    }
  }
  return out;
}

}  // namespace tollvane::sanitizer
