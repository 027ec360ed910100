// Files written whole (temporary file in the same folder, then a rename),
// owner-only folders, bounded reads and exclusive byte-range locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tollvane::base {

namespace fs = std::filesystem;

struct WriteOptions {
  unsigned mode = 0600;     // permissions of the final file
  bool sync = false;        // fsync before the rename (secrets)
  unsigned dirMode = 0700;  // for parent folders that must be created
  bool createDirs = true;
};

// Writes data whole: a uniquely named temporary file in the same folder,
// chmod to `mode`, optional fsync, then a rename over `path`. On any failure
// the temporary file is removed and `path` is untouched.
Error writeFileAtomic(const fs::path& path, std::string_view data, const WriteOptions& opt = {});

// Creates the folder and missing parents with `mode` (owner-only by default).
// An existing folder keeps its mode unless `tighten` is set.
Error ensureDir(const fs::path& dir, unsigned mode = 0700, bool tighten = false);

// Reads a whole file; with a limit, a larger file gives "file too large".
Result<std::string> readFile(const fs::path& path, std::optional<std::uintmax_t> limit = std::nullopt);

// Whether a file or folder exists (a dangling link counts as existing).
bool exists(const fs::path& path);

// Sentinel for "the file does not exist", so callers can tell a missing file
// from an unreadable one: is(err, ErrNotExist).
extern const Sentinel ErrNotExist;
// Sentinel for a lock that could not be taken within its wait: message "i/o timeout".
extern const Sentinel ErrLockTimeout;

// An exclusive lock on a byte range of an open file (open-file-description
// locks on Linux, LockFileEx on Windows). Released on destruction.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&&) noexcept;
  FileLock& operator=(FileLock&&) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Opens (creating, 0600) `path` and takes an exclusive lock on `length`
  // bytes from `offset`. Without a timeout it waits without bound; with one,
  // it polls and gives ErrLockTimeout when the wait runs out.
  static Result<FileLock> acquire(const fs::path& path,
                                  std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                  std::uint64_t offset = 0, std::uint64_t length = 1);

  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
  std::uint64_t offset_ = 0, length_ = 0;
};

}  // namespace tollvane::base
