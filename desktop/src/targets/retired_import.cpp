#include "desktop/src/targets/retired_import.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/json.h"
#include "desktop/src/targets/desktop_config/client_files.h"

namespace tollvane::desktop::targets {

namespace {

constexpr std::size_t kOwnerLimit = 256;
constexpr std::size_t kPendingLimit = 1048576;
// Another instance's clean-up is over in moments; a holder that keeps the
// lock longer is stuck or hostile, and the clean-up is skipped until the
// next start or sign-out rather than waited for.
constexpr std::chrono::milliseconds kLockWait{2000};

base::Error internal() { return commandError("internal"); }

template <class T>
std::optional<T> unsigned_of(const base::ojson& v, std::uint64_t max) {
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0)) return std::nullopt;
  const auto n = v.get<std::uint64_t>();
  if (n > max) return std::nullopt;
  return static_cast<T>(n);
}

// A fresh, unused name in the folder: a file created exclusively there and
// deleted again.
std::optional<fs::path> reserve_temp_name(const fs::path& dir) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto hex = base::randomHex(8);
    if (!hex) return std::nullopt;
    fs::path candidate = dir / (".tollvane-retired-" + *hex);
    auto f = base::NewFile::create(candidate);
    if (!f) {
      if (base::is(f.error(), base::ErrExist)) continue;
      return std::nullopt;
    }
    (void)f->close();
    if (base::removeFile(candidate)) return std::nullopt;
    return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<RetiredPendingOwner> parse_retired_pending_owner(std::string_view text) {
  auto doc = base::parseStrict(text);
  if (!doc || !doc->is_object() || doc->size() != 5) return std::nullopt;
  RetiredPendingOwner o;
  for (const auto& [key, value] : doc->items()) {
    if (key == "version") {
      auto v = unsigned_of<int>(value, 255);
      if (!v) return std::nullopt;
      o.version = *v;
    } else if (key == "instanceId") {
      if (!value.is_string()) return std::nullopt;
      o.instanceId = value.get<std::string>();
    } else if (key == "processId") {
      auto v = unsigned_of<std::uint32_t>(value, UINT32_MAX);
      if (!v) return std::nullopt;
      o.processId = *v;
    } else if (key == "processStartTime") {
      auto v = unsigned_of<std::uint64_t>(value, UINT64_MAX);
      if (!v) return std::nullopt;
      o.processStartTime = *v;
    } else if (key == "digest") {
      if (!value.is_array() || value.size() != 32) return std::nullopt;
      for (std::size_t i = 0; i < 32; ++i) {
        auto b = unsigned_of<unsigned char>(value[i], 255);
        if (!b) return std::nullopt;
        o.digest[i] = *b;
      }
    } else {
      return std::nullopt;
    }
  }
  return o;
}

base::Result<std::optional<std::string>> read_file_capped(const fs::path& path, std::size_t limit) {
  auto text = base::readFile(path, limit);
  if (text) return std::optional<std::string>(std::move(*text));
  if (base::is(text.error(), base::ErrNotExist)) return std::optional<std::string>();
  return internal();
}

base::Result<bool> file_digest_matches(const fs::path& path, const std::array<unsigned char, 32>& digest) {
  auto content = read_file_capped(path, kPendingLimit);
  if (!content) return content.error();
  if (!*content) return false;
  const std::string sum = base::sha256(**content);
  wipe(**content);
  return base::constantTimeEqual(sum, std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

base::Result<std::nullptr_t> remove_file_if_present(const fs::path& path) {
  if (base::removeFile(path)) return internal();
  return nullptr;
}

base::Result<std::nullptr_t> remove_file_if_digest(const fs::path& path, const std::array<unsigned char, 32>& digest) {
  auto before = file_digest_matches(path, digest);
  if (!before) return before.error();
  if (!*before || !path.has_parent_path()) return internal();
  auto temp = reserve_temp_name(path.parent_path());
  if (!temp) return internal();
  if (std::rename(path.c_str(), temp->c_str()) != 0) return internal();
  auto moved = file_digest_matches(*temp, digest);
  if (!moved) return moved.error();
  if (*moved) return remove_file_if_present(*temp);
  // Replaced between the check and the rename: put it back, unless a new
  // file took its name meanwhile.
  if (!base::hardLink(*temp, path)) (void)base::removeFile(*temp);
  return internal();
}

base::Result<std::nullptr_t> cleanup_retired_pending_import(const TargetHost& host) {
  auto profile = user_profile_folder(host);
  if (!profile) return nullptr;
  const fs::path dir = *profile / ".codex-session-delete";
  const fs::path pending = dir / "pending-provider-import.json";
  const fs::path owner = dir / "tollvane-connect-provider-import.sha256";
  const fs::path lockFile = dir / "tollvane-connect-provider-import.lock";
  if (!base::statFile(owner)) return nullptr;
  auto lock = base::FileLock::acquire(lockFile, kLockWait);
  if (!lock) return internal();
  // The records are read without ever waiting: anything but a regular file
  // (a FIFO whose open would block) is refused by the bounded read.

  auto bytes = read_file_capped(owner, kOwnerLimit);
  if (!bytes) return bytes.error();
  if (!*bytes) return nullptr;
  auto record = parse_retired_pending_owner(**bytes);
  wipe(**bytes);
  if (!record) return internal();
  if (record->version != 2 || record->processStartTime == 0) return nullptr;
  // Without a way to look at processes the owner cannot be known gone.
  if (!host.process_start_time) return nullptr;
  auto started = host.process_start_time(record->processId);
  if (started && *started == record->processStartTime) return nullptr;  // the owner still runs
  if (base::statFile(pending)) {
    auto matches = file_digest_matches(pending, record->digest);
    if (!matches) return matches.error();
    if (*matches) {
      if (auto removed = remove_file_if_digest(pending, record->digest); !removed) return removed;
    }
  }
  return remove_file_if_present(owner);
}

}  // namespace tollvane::desktop::targets
