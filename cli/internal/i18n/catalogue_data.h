// The compiled message catalogues: one table per language, sorted by key in
// byte order, produced at build time from the TOML fragments under locales/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tollvane::i18n::data {

// Where a key and its text lie in their catalogue's text. Offsets rather
// than pointers: a table of pointers would be patched by the loader at every
// start of the program (thousands of relocations writing dozens of pages),
// while offsets are plain constants mapped straight from the executable.
struct Entry {
  std::uint32_t keyAt, keySize;
  std::uint32_t textAt, textSize;
};

struct Catalogue {
  std::string_view code;  // "en", "zh-TW", …
  const char* text;       // every key and text of this language, back to back
  const Entry* entries;   // sorted by key
  std::size_t size;

  std::string_view keyOf(const Entry& e) const { return {text + e.keyAt, e.keySize}; }
  std::string_view textOf(const Entry& e) const { return {text + e.textAt, e.textSize}; }
};

// All catalogues: "en" first, then the other languages in byte order.
std::span<const Catalogue> catalogues();

}  // namespace tollvane::i18n::data
