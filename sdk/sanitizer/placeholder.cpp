/*
 * Derives the token for a secret, wraps it as a placeholder, and finds whole or half-arrived
 * placeholders in text. The key behind the tokens is read from a file, or minted and stored there,
 * by loadOrCreateInstallKey; installKey caches the result per folder behind a mutex. Token and
 * text functions keep no state of their own, so equal key and value give equal placeholders.
 */
#include "sdk/sanitizer/placeholder.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include "base/crypto.h"
#include "base/fs.h"

namespace tollvane::sanitizer {

namespace {

constexpr const char* kKeyFileName = "sanitizer-key";

// Safe when nothing is there or a plain entry is: a symbolic link could make
// the key be read from, or written to, a place the user did not choose.
bool installKeyFileIsSafe(const std::filesystem::path& path) {
  std::error_code ec;
  auto st = std::filesystem::symlink_status(path, ec);
  // A missing entry may be reported with an error code set as well, so the type decides; any other
  // error counts as unsafe.
  if (ec) return st.type() == std::filesystem::file_type::not_found;
  if (st.type() == std::filesystem::file_type::not_found) return true;
  return st.type() != std::filesystem::file_type::symlink;
}

}  // namespace

const re2::RE2& placeholderRe() {
  static const re2::RE2 re(
      re2::RE2::QuoteMeta(re2::StringPiece(kPlaceholderPrefix.data(), kPlaceholderPrefix.size())) + "([0-9a-f]{32})" +
          re2::RE2::QuoteMeta(re2::StringPiece(kPlaceholderSuffix.data(), kPlaceholderSuffix.size())),
      re2::RE2::Quiet);
  return re;
}

std::filesystem::path installKeyPath(const std::filesystem::path& configDir) { return configDir / kKeyFileName; }

std::string loadOrCreateInstallKey(const std::optional<std::filesystem::path>& configDir) {
  std::optional<std::filesystem::path> path;
  if (configDir) path = installKeyPath(*configDir);
  const bool safe = path && installKeyFileIsSafe(*path);
  if (safe) {
    auto data = base::readFile(*path);
    // Only the first 32 bytes count, so a trailing newline is harmless; a 31-byte file falls
    // through and is overwritten with a new key.
    if (data && data->size() >= kInstallKeyLength) return data->substr(0, kInstallKeyLength);
  }
  auto key = base::randomBytes(kInstallKeyLength);
  if (!key) {
    std::fprintf(stderr, "sanitizer: system CSPRNG unavailable, cannot mint install key: %s\n",
                 key.error().message().c_str());
    // _Exit need not flush streams, so the message is flushed first.
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (safe) {
    // Written whole and synced like every secret; a failure leaves this
    // process with a key of its own.
    (void)base::writeFileAtomic(*path, *key, {.mode = 0600, .sync = true, .dirMode = 0700});
  }
  return *key;
}

const std::string& installKey(const std::optional<std::filesystem::path>& configDir) {
  static std::mutex mu;
  // Node-based: the references handed out stay valid as folders are added.
  static std::map<std::optional<std::filesystem::path>, std::string> keys;
  // Held during the load too: two first callers could otherwise mint different keys for one
  // folder. No folder is a map key of its own.
  std::lock_guard<std::mutex> lock(mu);
  auto it = keys.find(configDir);
  if (it == keys.end()) it = keys.emplace(configDir, loadOrCreateInstallKey(configDir)).first;
  return it->second;
}

std::string deriveToken(std::string_view key, std::string_view value) {
  return base::hexEncode(base::hmacSha256(key, value).substr(0, kTokenLength / 2));
}

std::string placeholderForToken(std::string_view token) {
  std::string out;
  out.reserve(kPlaceholderLength);
  out.append(kPlaceholderPrefix).append(token).append(kPlaceholderSuffix);
  return out;
}

std::int64_t PartialAtTail(std::string_view text) {
  if (text.empty()) return -1;
  const std::size_t n = text.size();
  const std::size_t maxTail = kPlaceholderPrefix.size() - 1;  // 19
  // Tries the longest tail first: "ab<<__" gives 2, where "<<__" begins. A whole prefix is left to
  // the search below.
  for (std::size_t i = n > maxTail ? n - maxTail : 0; i < n; ++i) {
    if (kPlaceholderPrefix.substr(0, n - i) == text.substr(i)) return static_cast<std::int64_t>(i);
  }
  const std::size_t at = text.rfind(kPlaceholderPrefix);
  if (at == std::string_view::npos) return -1;
  const std::string_view rest = text.substr(at + kPlaceholderPrefix.size());
  std::size_t h = 0;
  while (h < rest.size() && isLowerHex(rest[h])) ++h;
  // With all 32 digits there, only a cut suffix is unfinished: "__>" or nothing after them gives
  // the prefix's index, while "__>>" or a 33rd digit gives -1.
  if (h >= kTokenLength) {
    const std::string_view after = rest.substr(kTokenLength);
    if (h == kTokenLength && after.size() < kPlaceholderSuffix.size() &&
        kPlaceholderSuffix.substr(0, after.size()) == after)
      return static_cast<std::int64_t>(at);
    return -1;
  }
  // Fewer than 32 digits can still grow only if they reach the end of the text.
  return h == rest.size() ? static_cast<std::int64_t>(at) : -1;
}

}  // namespace tollvane::sanitizer
