// Files written whole (temporary file in the same folder, then a rename),
// owner-only folders, bounded reads and exclusive byte-range locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>

#include "base/result.h"

namespace tollvane::base {

namespace fs = std::filesystem;

// How old a temporary file of writeFileAtomic must be before a later write
// of the same file sweeps it away when its writer may still run (the name
// carries no process id, or the id is in use again). A copy whose writer no
// longer runs goes at the next write whatever its age.
inline constexpr std::chrono::seconds kStaleTempAge{300};
// A temporary file younger than this may be one whose writer has created it
// and not yet locked it; an older one that is not locked is a killed writer's.
inline constexpr std::chrono::seconds kTempGrace{2};

struct WriteOptions {
  unsigned mode = 0600;     // permissions of the final file
  bool sync = false;        // fsync before the rename (secrets)
  unsigned dirMode = 0700;  // for parent folders that must be created
  bool createDirs = true;
  // When set, error texts name the file by this word instead of its path:
  // "create temp <label>", "write <label>", "chmod <label>", "sync <label>",
  // "close temp <label>", "rename <label>".
  std::string label;
  // A link at `path` is refused (ErrIsLink) rather than replaced by a regular
  // file, which would leave the link's target as it was: for files a user may
  // keep elsewhere and link in.
  bool refuseLink = false;
  // An existing file its owner may not write is refused (ErrReadOnly) rather
  // than replaced: the user made it read-only on purpose.
  bool keepReadOnly = false;
};

// Writes data whole: a uniquely named temporary file (atomicTempPath) in
// the same folder, chmod to `mode`, optional fsync, then a rename over
// `path`. On any failure the temporary file is removed and `path` is
// untouched. The temporary file is locked while it exists, so that
// sweepStaleTemps can tell it from one whose writer was killed; the
// temporaries of `path` that killed writers left are swept first
// (sweepStaleTemps with kStaleTempAge).
Error writeFileAtomic(const fs::path& path, std::string_view data, const WriteOptions& opt = {});

// What writeFileAtomic would refuse before writing anything: the file's
// refusals of `opt` (a link, a read-only file) and a folder this process
// cannot create files in (ErrPermission). Nothing is created or written; a
// missing folder is no refusal when `opt` creates folders.
Error checkWritable(const fs::path& path, const WriteOptions& opt = {});

// A new name for a temporary copy of `path` beside it:
// "<name>.tmp-<this process's id>-<random digits>".
fs::path atomicTempPath(const fs::path& path);

// Removes the temporary files that writeFileAtomic left beside `path` when its
// writer was killed: regular files of this user named "<name>.tmp-<pid>-<digits>"
// (or the older "<name>.tmp-<digits>") that no live writer holds locked, at
// once when the process named in the name no longer runs, else once they are
// older than `minAge`. Links and anything else are left alone; failures are
// ignored.
void sweepStaleTemps(const fs::path& path, std::chrono::seconds minAge = kStaleTempAge);

// Removes root/relative with everything below it, never following a link
// below `root`: a linked folder on the way to `relative` is refused
// (ErrIsLink) and nothing is removed; a link at `relative` or inside the tree
// is removed as a link, its target untouched. A missing path is success.
// `relative` must be relative and must not climb out of `root` with "..".
Error removeTreeBelow(const fs::path& root, const fs::path& relative);

// Creates the folder and missing parents with `mode` (owner-only by default).
// An existing folder keeps its mode unless `tighten` is set.
Error ensureDir(const fs::path& dir, unsigned mode = 0700, bool tighten = false);

// Reads a whole regular file (links followed); with a limit, a larger file
// gives "file too large". Anything else where the file should be (a FIFO, a
// device, a folder) gives ErrNotRegular at once: the open never waits.
Result<std::string> readFile(const fs::path& path, std::optional<std::uintmax_t> limit = std::nullopt);

// Creates a new folder inside `parent` whose name is `prefix` followed by a
// random decimal number, with `mode`; never reuses an existing name.
// `parent` must exist.
Result<fs::path> createUniqueDir(const fs::path& parent, std::string_view prefix, unsigned mode = 0700);

// Whether a file or folder exists (a dangling link counts as existing).
bool exists(const fs::path& path);

// Where the link at `path` points; nothing when `path` is not a link.
std::optional<fs::path> linkTarget(const fs::path& path);

// Sentinel for "the file does not exist", so callers can tell a missing file
// from an unreadable one: is(err, ErrNotExist).
extern const Sentinel ErrNotExist;
// Sentinel for a lock that could not be taken within its wait: message "i/o timeout".
extern const Sentinel ErrLockTimeout;
// "file already exists" and "permission denied" conditions of system calls.
extern const Sentinel ErrExist;
extern const Sentinel ErrPermission;
// readFile's limit was passed: "file too large".
extern const Sentinel ErrFileTooLarge;
// Not a regular file where one was expected: "not a regular file".
extern const Sentinel ErrNotRegular;
// A link where a writer refuses one: "is a link".
extern const Sentinel ErrIsLink;
// A read-only file or file system: "read-only".
extern const Sentinel ErrReadOnly;
// The disk or the user's quota is full: "no space left on device".
extern const Sentinel ErrNoSpace;

// Whether this process may create and remove files in `dir`.
bool canWriteIn(const fs::path& dir);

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

  // Opens (creating, 0600; a link there is refused, never followed or
  // created through) `path` and takes an exclusive lock on `length`
  // bytes from `offset`. Without a timeout it waits without bound; with one,
  // it polls and gives ErrLockTimeout when the wait runs out.
  // A timeout of zero or less waits without bound as well. A length of 0
  // locks from `offset` to the end of the file however far it grows.
  // The folder must exist.
  static Result<FileLock> acquire(const fs::path& path, std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                  std::uint64_t offset = 0, std::uint64_t length = 1);
  // Same, without waiting: a range another holder has gives ErrLockTimeout
  // at once.
  static Result<FileLock> tryAcquire(const fs::path& path, std::uint64_t offset = 0, std::uint64_t length = 1);
  // Waits for the lock as acquire() without a timeout does (queued in the
  // system, so the holder's release wakes it at once), while `keepWaiting` is
  // asked every `every` whether to go on; when it says no, the wait ends with
  // ErrLockTimeout. A stop of `stop` ends it at once with ErrCanceled. The
  // abandoned request lets the lock go the moment it gets it.
  static Result<FileLock> acquireWatched(const fs::path& path, const std::function<bool()>& keepWaiting,
                                         std::chrono::milliseconds every, std::stop_token stop = {},
                                         std::uint64_t offset = 0, std::uint64_t length = 1);

  // Writes this process's id into the locked file, after the locked range,
  // so that a waiter can name the holder (recordedHolder); release() takes
  // the record out again. For a lock of a bounded range.
  Error recordHolder();
  // The process that recorded itself (recordHolder) as holding the lock of
  // `length` bytes from `offset` at `path`, while that very process still
  // runs; nothing when there is no record or it names a process that ended.
  static std::optional<int> recordedHolder(const fs::path& path, std::uint64_t offset = 0, std::uint64_t length = 1);

  bool held() const { return fd_ >= 0; }
  // The locked file, opened for reading and writing (not in append mode), for
  // holders that read and write it under the lock; -1 when not held.
  int fd() const { return fd_; }
  // Unlocks and closes the file; later calls do nothing.
  void release();

 private:
  FileLock(int fd, std::uint64_t offset, std::uint64_t length) : fd_(fd), offset_(offset), length_(length) {}
  int fd_ = -1;
  std::uint64_t offset_ = 0, length_ = 0;
  bool recorded_ = false;
};

// A new file written piece by piece. It is created exclusively, so an
// existing file is never opened (ErrExist), and closed on destruction.
class NewFile {
 public:
  NewFile() = default;
  NewFile(NewFile&&) noexcept;
  NewFile& operator=(NewFile&&) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // Creates `path` with exactly `mode`; the folder must exist.
  static Result<NewFile> create(const fs::path& path, unsigned mode = 0600);
  const fs::path& path() const { return path_; }
  Error write(std::string_view data);
  // Forces the written bytes to disk.
  Error sync();
  // Closes the file; later calls do nothing.
  Error close();

 private:
  int fd_ = -1;
  fs::path path_;
};

// Gives the file `existing` the second name `link` (a hard link). An existing
// `link` is never replaced: that fails with ErrExist.
Error hardLink(const fs::path& existing, const fs::path& link);

// Removes a file; one that is already gone is no error.
Error removeFile(const fs::path& path);

// What the system knows of a file: its kind, its size and its identity.
struct FileInfo {
  bool regular = false;
  std::uint64_t size = 0;
  std::uint64_t device = 0, inode = 0;
  bool sameFile(const FileInfo& o) const { return device == o.device && inode == o.inode; }
};

// The file that `path` names, links followed.
Result<FileInfo> statFile(const fs::path& path);

// A file opened for reading, closed on destruction. Its info() describes the
// open file itself, so a path switched to another file after the open cannot
// pass for it.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ReadOnlyFile(ReadOnlyFile&&) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&&) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  static Result<ReadOnlyFile> open(const fs::path& path);
  Result<FileInfo> info() const;
  // Up to n bytes; 0 at the end of the file.
  Result<std::size_t> read(char* buf, std::size_t n);

 private:
  int fd_ = -1;
  fs::path path_;
};

}  // namespace tollvane::base
