// Who holds a lock file's lock, for the message of a process that waits for
// it: the holder records its process id in the file (FileLock::recordHolder).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tollvane::base {

struct LockHolder {
  int pid = 0;
  std::string command;  // its command line, control characters replaced; may be empty
  bool stopped = false;
  // "process <pid> (<command>)", or without the command when it is unknown.
  std::string named() const;
};

// The recorded holder of the lock on one byte at offset 0 of `lockFile`,
// when it still runs; nothing when none recorded itself.
std::optional<LockHolder> lockHolderOf(const std::filesystem::path& lockFile);

// The error of a wait for `what` ("the credentials lock") that gave up
// (ErrLockTimeout along its chain): it names the holder and what to do,
// resume a stopped one (`stopped`), or finish or end one that still ran after
// `bound`; `busyHint` says what may keep a holder busy for long.
Error lockWaitGaveUp(std::string_view what, const std::optional<LockHolder>& holder, bool stopped,
                     std::chrono::milliseconds bound, std::string_view busyHint);

}  // namespace tollvane::base
