// Clean-up of what a retired way of handing over a provider import left in
// the user's profile (".codex-session-delete"): a pending import file and an
// owner record. They are removed only once the app instance that owned them
// has gone, only the exact file the record describes, and never a file that
// was replaced in the meantime. Runs at start-up and at sign-out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/targets/host.h"

namespace tollvane::desktop::targets {

struct RetiredPendingOwner {
  int version = 0;
  std::string instanceId;
  std::uint32_t processId = 0;
  std::uint64_t processStartTime = 0;
  std::array<unsigned char, 32> digest{};
};
// Exactly the five keys; anything else is refused.
std::optional<RetiredPendingOwner> parse_retired_pending_owner(std::string_view text);

// Success or "internal". The lock is waited for two seconds at most; a lock
// held longer, or a record that is not a regular file, gives "internal"
// without touching anything.
base::Result<std::nullptr_t> cleanup_retired_pending_import(const TargetHost& host);

// The whole file; nothing when it does not exist; "internal" for a longer
// file, anything but a regular file, or any other failure. It never waits.
base::Result<std::optional<std::string>> read_file_capped(const fs::path& path, std::size_t limit);
// Whether the file's SHA-256 is `digest` (false when it does not exist).
base::Result<bool> file_digest_matches(const fs::path& path, const std::array<unsigned char, 32>& digest);
// Removes the file only when what is removed is what was verified; a file
// replaced meanwhile is put back.
base::Result<std::nullptr_t> remove_file_if_digest(const fs::path& path, const std::array<unsigned char, 32>& digest);
base::Result<std::nullptr_t> remove_file_if_present(const fs::path& path);

}  // namespace tollvane::desktop::targets
