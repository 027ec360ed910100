// Placeholders that stand for secrets on the way out: a fixed prefix, 32
// lower-case hex digits derived from the secret with HMAC-SHA256 under this
// installation's key, and a fixed suffix. One secret always gets the same
// placeholder on one installation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace re2 {
class RE2;
}

namespace tollvane::sanitizer {

inline constexpr std::string_view kPlaceholderPrefix = "<<__TOLLVANE_SECRET_";
inline constexpr std::string_view kPlaceholderSuffix = "__>>";
inline constexpr std::size_t kTokenLength = 32;
inline constexpr std::size_t kPlaceholderLength = kPlaceholderPrefix.size() + kTokenLength + kPlaceholderSuffix.size();
inline constexpr std::size_t kInstallKeyLength = 32;

// A character a placeholder's token may hold.
inline bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Finds whole placeholders; its one group is the token.
const re2::RE2& placeholderRe();

// sanitizer-key in the configuration directory.
std::filesystem::path installKeyPath(const std::filesystem::path& configDir);

// The 32-byte key of the installation whose configuration folder is
// `configDir`: loaded once per folder and process (concurrent first callers
// wait for that one load). Without a folder the process keeps a key of its
// own. The key is never logged.
const std::string& installKey(const std::optional<std::filesystem::path>& configDir);

// Reads sanitizer-key of `configDir`, or makes a new random key and stores it (0600) when the
// file is missing, short or unreadable. A symbolic link at the path is neither
// read nor replaced: the process then keeps a key of its own. Without a
// random source the process ends, as no placeholder could be made safely.
std::string loadOrCreateInstallKey(const std::optional<std::filesystem::path>& configDir);

// The 32 lower-case hex digits of the first 16 bytes of HMAC-SHA256(key, value).
std::string deriveToken(std::string_view key, std::string_view value);

// Prefix, token, suffix.
std::string placeholderForToken(std::string_view token);

// Byte index where an unfinished placeholder begins at the end of the text,
// or -1 (also for a complete placeholder at the end).
std::int64_t PartialAtTail(std::string_view text);

}  // namespace tollvane::sanitizer
