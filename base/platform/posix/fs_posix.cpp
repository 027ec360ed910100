// POSIX side of base/fs.h: whole-file writes through a temporary file and a
// rename, owner-only folders, bounded reads, and open-file-description locks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/fs.h"
#include "base/platform/process.h"
#include "base/platform/syserror.h"

namespace tollvane::base {

namespace {

using platform::errnoError;
using platform::pathError;

std::string randomDecimal() {
  // Straight from the system's source: a per-thread generator would add 5 KB
  // of state to every thread for the 32 bits that seeded it.
  return std::to_string(std::random_device{}());
}

int closeRetry(int fd) {
  // Linux releases the descriptor even when close fails with EINTR, so it is
  // never retried; only the error is reported.
  return ::close(fd);
}

bool writeAll(int fd, std::string_view data, int& err) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

fs::path parentOf(const fs::path& p) {
  fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

void syncDir(const fs::path& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  // Some file systems refuse fsync on folders; the rename has happened either way.
  (void)::fsync(dfd);
  ::close(dfd);
}

struct flock lockRange(short type, std::uint64_t offset, std::uint64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  // 0 means "to the end, however far the file grows"; lengths past what
  // off_t holds mean the same.
  fl.l_len = length > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<off_t>(length);
  fl.l_pid = 0;  // required for open-file-description locks
  return fl;
}

// What writeFileAtomic may not replace: a link when links are refused, a
// file its owner may not write when read-only files are kept.
Error checkReplaceable(const fs::path& path, const WriteOptions& opt, const std::string& target) {
  if (!opt.refuseLink && !opt.keepReadOnly) return {};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};  // missing, or the write reports it
  if (opt.refuseLink && S_ISLNK(st.st_mode))
    return Error::Wrapf(ErrIsLink, "refuse to replace " + target +
                                       ": it is a link, and replacing it would leave its target unchanged; "
                                       "change the target or remove the link");
  if (opt.keepReadOnly && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
    return Error::Wrapf(ErrReadOnly, "refuse to replace " + target + ": it is read-only");
  return {};
}

}  // namespace

Error writeFileAtomic(const fs::path& path, std::string_view data, const WriteOptions& opt) {
  const std::string target = path.string();
  const fs::path dir = parentOf(path);
  if (opt.createDirs) {
    if (Error e = ensureDir(dir, opt.dirMode)) return e;
  }
  if (Error e = checkReplaceable(path, opt, target)) return e;
  sweepStaleTemps(path, kStaleTempAge);
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    tmp = atomicTempPath(path);
    fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  // "create temp for <path>", or with a label "create temp <label>".
  auto context = [&](std::string_view step, std::string_view labelStep) {
    return opt.label.empty() ? std::string(step) + " " + target : std::string(labelStep) + " " + opt.label;
  };
  if (fd < 0) return wrap(pathError("open", tmp, errno), context("create temp for", "create temp"));

  // The lock marks the temporary file as live for sweepStaleTemps until the
  // rename; `held` keeps it once `fd` is closed (a lock of the open file
  // lasts while any descriptor of it is open), and the kernel drops it when
  // a killed writer's descriptors go.
  struct flock whole = lockRange(F_WRLCK, 0, 0);
  (void)::fcntl(fd, F_OFD_SETLK, &whole);
  int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  auto fail = [&](const std::string& what, const Error& cause) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    if (held >= 0) ::close(held);
    return wrap(cause, what);
  };
  int err = 0;
  if (!writeAll(fd, data, err)) return fail(context("write", "write"), pathError("write", tmp, err));
  if (::fchmod(fd, static_cast<mode_t>(opt.mode & 07777)) != 0)
    return fail(context("chmod", "chmod"), pathError("chmod", tmp, errno));
  if (opt.sync && ::fsync(fd) != 0) return fail(context("sync", "sync"), pathError("sync", tmp, errno));
  int c = closeRetry(fd);
  fd = -1;
  if (c != 0) return fail(context("close", "close temp"), pathError("close", tmp, errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    return fail(context("rename", "rename"), wrap(errnoError(e), "rename " + tmp.string() + " " + target));
  }
  if (held >= 0) ::close(held);
  if (opt.sync) syncDir(dir);
  return {};
}

Error checkWritable(const fs::path& path, const WriteOptions& opt) {
  if (Error e = checkReplaceable(path, opt, path.string())) return e;
  const fs::path dir = parentOf(path);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 && errno == ENOENT && opt.createDirs) return {};
  if (!canWriteIn(dir))
    return Error::Wrapf(ErrPermission, "cannot create files in " + dir.string() + " to replace " + path.string());
  return {};
}

fs::path atomicTempPath(const fs::path& path) {
  return parentOf(path) /
         (path.filename().string() + ".tmp-" + std::to_string(platform::currentPid()) + "-" + randomDecimal());
}

namespace {

bool isDecimalRun(std::string_view s) {
  return !s.empty() && s.size() <= 20 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the part after "<name>.tmp-" says of the temporary's writer: whether
// it is one of writeFileAtomic's names at all, and the writer's process id
// when the name carries one ("<pid>-<digits>"; bare digits are older names).
struct TempName {
  bool ours = false;
  int pid = 0;
};

TempName parseTempSuffix(std::string_view rest) {
  if (isDecimalRun(rest)) return {true, 0};
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view pid = rest.substr(0, dash), digits = rest.substr(dash + 1);
  if (!isDecimalRun(pid) || !isDecimalRun(digits) || pid.size() > 9) return {};
  return {true, std::stoi(std::string(pid))};
}

}  // namespace

void sweepStaleTemps(const fs::path& path, std::chrono::seconds minAge) {
  const std::string prefix = path.filename().string() + ".tmp-";
  if (prefix.size() == 5) return;  // no file name
  int dfd = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* d = ::fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return;
  }
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t cutoff = static_cast<std::int64_t>(now.tv_sec) - minAge.count();
  const uid_t me = ::geteuid();
  std::vector<std::pair<std::string, TempName>> found;
  while (const struct dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (!name.starts_with(prefix)) continue;
    TempName t = parseTempSuffix(name.substr(prefix.size()));
    if (t.ours) found.emplace_back(std::string(name), t);
  }
  for (const auto& [name, writer] : found) {
    struct stat st {};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
    int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    struct flock probe = lockRange(F_WRLCK, 0, 0);
    // Only the file that was looked at, and never one a live writer holds.
    const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
    const bool probed = ::fcntl(fd, F_OFD_GETLK, &probe) == 0;
    ::close(fd);
    if (!same || (probed && probe.l_type != F_UNLCK)) continue;
    // A writer that no longer runs will never rename its copy: it goes
    // whatever its age. One whose writer may still run (its id in use, or
    // not in the name) may be between creating and locking it, so only age
    // tells; so does a file system whose locks cannot be asked.
    const bool writerGone = writer.pid > 0 && !platform::isAlive(writer.pid);
    const bool aged = static_cast<std::int64_t>(st.st_mtim.tv_sec) <= cutoff;
    if (writerGone || (probed && aged)) (void)::unlinkat(dfd, name.c_str(), 0);
  }
  ::closedir(d);
}

bool canWriteIn(const fs::path& dir) { return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0; }

Error ensureDir(const fs::path& dir, unsigned mode, bool tighten) {
  const mode_t m = static_cast<mode_t>(mode & 07777);
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return pathError("mkdir", dir, ENOTDIR);
    if (tighten && (st.st_mode & 07777) != m && ::chmod(dir.c_str(), m) != 0) return pathError("chmod", dir, errno);
    return {};
  }
  if (errno != ENOENT) return pathError("mkdir", dir, errno);
  fs::path parent = dir.parent_path();
  // "a/b/" has parent "a/b": step over the trailing separator.
  if (!dir.has_filename() && !parent.empty()) parent = parent.parent_path();
  if (!parent.empty() && parent != dir) {
    if (Error e = ensureDir(parent, mode, false)) return e;
  }
  if (::mkdir(dir.c_str(), m) != 0) {
    int e = errno;
    // Another process may have made it meanwhile.
    if (e == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return pathError("mkdir", dir, e);
  }
  // The umask may have taken bits away; the folder gets exactly `mode`.
  if (::chmod(dir.c_str(), m) != 0) return pathError("chmod", dir, errno);
  return {};
}

Result<std::string> readFile(const fs::path& path, std::optional<std::uintmax_t> limit) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return pathError("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return pathError("stat", path, e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return wrap(ErrNotRegular, "read " + path.string());
  }
  std::string out;
  if (limit && static_cast<std::uintmax_t>(st.st_size) > *limit) {
    ::close(fd);
    return wrap(ErrFileTooLarge, "read " + path.string());
  }
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return pathError("read", path, e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Files whose size stat cannot tell (/proc) or that grow meanwhile are
    // cut off here.
    if (limit && out.size() > *limit) {
      ::close(fd);
      return wrap(ErrFileTooLarge, "read " + path.string());
    }
  }
  ::close(fd);
  return out;
}

bool exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<fs::path> linkTarget(const fs::path& path) {
  std::error_code ec;
  fs::path target = fs::read_symlink(path, ec);
  if (ec) return std::nullopt;
  return target;
}

Result<fs::path> createUniqueDir(const fs::path& parent, std::string_view prefix, unsigned mode) {
  const mode_t m = static_cast<mode_t>(mode & 07777);
  for (int attempt = 0; attempt < 10000; ++attempt) {
    fs::path dir = parent / (std::string(prefix) + randomDecimal());
    if (::mkdir(dir.c_str(), m) == 0) {
      if (::chmod(dir.c_str(), m) != 0) {
        int e = errno;
        ::rmdir(dir.c_str());
        return pathError("chmod", dir, e);
      }
      return dir;
    }
    if (errno != EEXIST) return pathError("mkdir", dir, errno);
  }
  return pathError("mkdir", parent / (std::string(prefix) + "*"), EEXIST);
}

// ---- FileLock --------------------------------------------------------------

namespace {

// A link at a lock file's place is never followed: created through, it would
// make a file wherever the link points.
int openLockFile(const fs::path& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); }

Error lockOpenError(const fs::path& path, int err) {
  if (err == ELOOP) return Error::Wrapf(ErrIsLink, "open " + path.string() + ": the lock file is a link; remove it");
  return pathError("open", path, err);
}

}  // namespace

FileLock::FileLock(FileLock&& o) noexcept : fd_(o.fd_), offset_(o.offset_), length_(o.length_), recorded_(o.recorded_) {
  o.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = o.fd_;
    offset_ = o.offset_;
    length_ = o.length_;
    recorded_ = o.recorded_;
    o.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ < 0) return;
  // The record goes while the lock is still held, so that no waiter reads
  // it as the next holder's.
  if (recorded_) (void)::ftruncate(fd_, static_cast<off_t>(offset_));
  recorded_ = false;
  struct flock fl = lockRange(F_UNLCK, offset_, length_);
  (void)::fcntl(fd_, F_OFD_SETLK, &fl);
  ::close(fd_);
  fd_ = -1;
}

Result<FileLock> FileLock::acquire(const fs::path& path, std::optional<std::chrono::milliseconds> timeout,
                                   std::uint64_t offset, std::uint64_t length) {
  int fd = openLockFile(path);
  if (fd < 0) return lockOpenError(path, errno);
  struct flock fl = lockRange(F_WRLCK, offset, length);
  const bool bounded = timeout && timeout->count() > 0;
  if (!bounded) {
    for (;;) {
      if (::fcntl(fd, F_OFD_SETLKW, &fl) == 0) break;
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return errnoError(e);
    }
  } else {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + *timeout;
    // Any failure counts as "busy" while polling; only the deadline ends it.
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      if (clock::now() > deadline) {
        ::close(fd);
        return ErrLockTimeout;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return FileLock(fd, offset, length);
}

Result<FileLock> FileLock::tryAcquire(const fs::path& path, std::uint64_t offset, std::uint64_t length) {
  int fd = openLockFile(path);
  if (fd < 0) return lockOpenError(path, errno);
  struct flock fl = lockRange(F_WRLCK, offset, length);
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    ::close(fd);
    if (e == EAGAIN || e == EACCES) return ErrLockTimeout;
    return errnoError(e);
  }
  return FileLock(fd, offset, length);
}

Result<FileLock> FileLock::acquireWatched(const fs::path& path, const std::function<bool()>& keepWaiting,
                                          std::chrono::milliseconds every, std::stop_token stop, std::uint64_t offset,
                                          std::uint64_t length) {
  int fd = openLockFile(path);
  if (fd < 0) return lockOpenError(path, errno);
  struct flock fl = lockRange(F_WRLCK, offset, length);
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return FileLock(fd, offset, length);
  if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
    int e = errno;
    ::close(fd);
    return errnoError(e);
  }
  // The blocking request runs in a thread of its own, which owns the open
  // file until it hands it over; a wait given up leaves it to let the lock go
  // and close the file whenever the request is granted.
  struct Wait {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false, abandoned = false;
    int err = 0;
  };
  auto w = std::make_shared<Wait>();
  std::thread([w, fd, fl]() mutable {
    int err = 0;
    while (::fcntl(fd, F_OFD_SETLKW, &fl) != 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    std::lock_guard<std::mutex> g(w->mu);
    if (w->abandoned) {
      ::close(fd);  // closing the last descriptor lets the lock go too
      return;
    }
    w->done = true;
    w->err = err;
    w->cv.notify_all();
  }).detach();
  // A stop wakes the wait at once.
  std::stop_callback onStop(stop, [w] {
    std::lock_guard<std::mutex> g(w->mu);
    w->cv.notify_all();
  });
  std::unique_lock<std::mutex> lk(w->mu);
  for (;;) {
    if (w->cv.wait_for(lk, every, [&] { return w->done || stop.stop_requested(); }) && w->done) break;
    if (stop.stop_requested()) {
      w->abandoned = true;
      return ErrCanceled;
    }
    lk.unlock();
    const bool go = keepWaiting();
    lk.lock();
    if (w->done) break;
    if (!go) {
      w->abandoned = true;
      return ErrLockTimeout;
    }
  }
  if (w->err != 0) {
    ::close(fd);
    return errnoError(w->err);
  }
  return FileLock(fd, offset, length);
}

Error FileLock::recordHolder() {
  if (fd_ < 0 || length_ == 0) return pathError("write", "lock holder record", EBADF);
  const std::uint64_t at = offset_ + length_;
  std::string record = std::to_string(::getpid());
  if (auto started = platform::processStartTime(::getpid())) record += " " + std::to_string(*started);
  record += "\n";
  if (::ftruncate(fd_, static_cast<off_t>(at)) != 0) return pathError("truncate", "lock holder record", errno);
  std::string_view rest = record;
  off_t pos = static_cast<off_t>(at);
  while (!rest.empty()) {
    ssize_t n = ::pwrite(fd_, rest.data(), rest.size(), pos);
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathError("write", "lock holder record", errno);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
    pos += n;
  }
  recorded_ = true;
  return {};
}

std::optional<int> FileLock::recordedHolder(const fs::path& path, std::uint64_t offset, std::uint64_t length) {
  auto text = readFile(path, 4096);
  if (!text || text->size() <= offset + length) return std::nullopt;
  std::string_view rec = std::string_view(*text).substr(offset + length);
  rec = rec.substr(0, rec.find('\n'));
  const auto blank = rec.find(' ');
  const std::string_view pidText = rec.substr(0, blank);
  if (!isDecimalRun(pidText) || pidText.size() > 9) return std::nullopt;
  const int pid = std::stoi(std::string(pidText));
  if (pid <= 0 || !platform::isAlive(pid)) return std::nullopt;
  // A process id in use again names another process: the start time tells.
  if (blank != std::string_view::npos) {
    const std::string_view startText = rec.substr(blank + 1);
    if (!isDecimalRun(startText)) return std::nullopt;
    auto started = platform::processStartTime(pid);
    if (!started || std::to_string(*started) != startText) return std::nullopt;
  }
  return pid;
}

// ---- NewFile, links ----------------------------------------------------------

NewFile::NewFile(NewFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }

NewFile& NewFile::operator=(NewFile&& o) noexcept {
  if (this != &o) {
    (void)close();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

NewFile::~NewFile() { (void)close(); }

Result<NewFile> NewFile::create(const fs::path& path, unsigned mode) {
  int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode & 07777));
  if (fd < 0) return pathError("open", path, errno);
  // The umask may have taken bits away; the file gets exactly `mode`.
  if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return pathError("chmod", path, e);
  }
  NewFile f;
  f.fd_ = fd;
  f.path_ = path;
  return f;
}

Error NewFile::write(std::string_view data) {
  if (fd_ < 0) return pathError("write", path_, EBADF);
  int err = 0;
  if (!writeAll(fd_, data, err)) return pathError("write", path_, err);
  return {};
}

Error NewFile::sync() {
  if (fd_ < 0) return pathError("sync", path_, EBADF);
  if (::fsync(fd_) != 0) return pathError("sync", path_, errno);
  return {};
}

Error NewFile::close() {
  if (fd_ < 0) return {};
  int c = closeRetry(fd_);
  fd_ = -1;
  if (c != 0) return pathError("close", path_, errno);
  return {};
}

Error hardLink(const fs::path& existing, const fs::path& link) {
  if (::link(existing.c_str(), link.c_str()) != 0) {
    int e = errno;
    return wrap(errnoError(e), "link " + existing.string() + " " + link.string());
  }
  return {};
}

Error removeFile(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return pathError("remove", path, errno);
  return {};
}

namespace {

FileInfo infoOf(const struct stat& st) {
  return FileInfo{.regular = S_ISREG(st.st_mode),
                  .size = static_cast<std::uint64_t>(st.st_size),
                  .device = static_cast<std::uint64_t>(st.st_dev),
                  .inode = static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

Result<FileInfo> statFile(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return pathError("stat", path, errno);
  return infoOf(st);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) closeRetry(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) closeRetry(fd_);
}

Result<ReadOnlyFile> ReadOnlyFile::open(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return pathError("open", path, errno);
  ReadOnlyFile f;
  f.fd_ = fd;
  f.path_ = path;
  return f;
}

Result<FileInfo> ReadOnlyFile::info() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return pathError("stat", path_, errno);
  return infoOf(st);
}

Result<std::size_t> ReadOnlyFile::read(char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return pathError("read", path_, errno);
  }
}

}  // namespace tollvane::base
