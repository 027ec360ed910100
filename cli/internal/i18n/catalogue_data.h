// The compiled message catalogues: one table per language, sorted by key in
// byte order, produced at build time from the TOML fragments under locales/.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tollvane::i18n::data {

struct Entry {
  std::string_view key;
  std::string_view text;
};

struct Catalogue {
  std::string_view code;  // "en", "zh-TW", …
  const Entry* entries;   // sorted by key
  std::size_t size;
};

// All catalogues: "en" first, then the other languages in byte order.
std::span<const Catalogue> catalogues();

}  // namespace tollvane::i18n::data
