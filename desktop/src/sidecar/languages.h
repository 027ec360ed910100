// The interface languages the app asks the command-line client for, in
// `TOLLVANE_LANG`: those of the app's languages that the client speaks too
// (the page sends English for the others).
#pragma once

#include <array>
#include <string_view>

namespace tollvane::desktop {

inline constexpr std::array<std::string_view, 6> kSidecarLanguages = {"en", "zh", "ja", "ko", "es", "fr"};

constexpr bool is_sidecar_language(std::string_view language) {
  for (auto l : kSidecarLanguages)
    if (l == language) return true;
  return false;
}

}  // namespace tollvane::desktop
