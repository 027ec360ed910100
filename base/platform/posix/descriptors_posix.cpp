// The open-descriptor limit through getrlimit/setrlimit; copies, timed
// reads and whole writes of descriptors; private append-only files and
// reads and writes at an offset.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <limits>

#include "base/platform/descriptors.h"
#include "base/platform/posix/pipe_write_posix.h"
#include "base/platform/syserror.h"

namespace tollvane::platform {

namespace {

// The most one process may be given, which an unlimited hard limit does
// not raise a soft limit past.
rlim_t perProcessMaximum() {
  // Where this file cannot be read, the extraction fails and 1048576 is used.
  std::ifstream in("/proc/sys/fs/nr_open");
  unsigned long long n = 0;
  if (in >> n && n > 0) return static_cast<rlim_t>(n);
  return 1u << 20;
}

}  // namespace

// Returns the limit in force afterwards: with soft 1024 and hard 4096 it is 4096, or still 1024 if
// setrlimit refuses, because lim changes only on success.
std::size_t raiseOpenFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  rlim_t want = lim.rlim_max;
  if (want == RLIM_INFINITY) want = perProcessMaximum();
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < want) {
    rlimit raised = lim;
    raised.rlim_cur = want;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  if (lim.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(lim.rlim_cur);
}

int duplicateDescriptor(int fd) {
  if (fd < 0) return -1;
  // Takes the lowest free number from 3 up, so the copy cannot land on a closed standard stream's
  // number.
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

void closeDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

// An empty optional means nothing was read this time (timeout, signal, or no data after all) and
// the caller may try again; a value of 0 is the end of the stream.
base::Result<std::optional<std::size_t>> readWithin(int fd, char* buf, std::size_t n,
                                                    std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  int pr = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (pr < 0) {
    if (errno == EINTR) return std::optional<std::size_t>();
    return base::wrap(errnoError(errno), "poll");
  }
  if (pr == 0) return std::optional<std::size_t>();
  // A hang-up or error event also leads here: read then reports it as 0 or as a failure.
  ssize_t r = ::read(fd, buf, n);
  if (r < 0) {
    if (errno == EINTR || errno == EAGAIN) return std::optional<std::size_t>();
    return base::wrap(errnoError(errno), "read");
  }
  return std::optional<std::size_t>(static_cast<std::size_t>(r));
}

bool writeAll(int fd, std::string_view bytes) {
  if (fd < 0) return false;
  while (!bytes.empty()) {
    ssize_t n = posix::writeNoSigpipe(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A full non-blocking descriptor is waited on instead of spun on. The poll's own result does
    // not matter, since the write is simply tried again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      (void)::poll(&p, 1, -1);
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

base::Result<int> openPrivateAppend(const std::filesystem::path& path) {
  // The mode counts only when this call creates the file; an existing one keeps its permissions.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return errnoError(errno);
  return fd;
}

int openForUpdate(const std::filesystem::path& path) { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); }

std::optional<std::uint64_t> descriptorSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// True only when all n bytes arrived. Asking for 100 bytes at offset 50 of a 120-byte file reads
// 70, then gets 0 and returns false, with buf partly filled. pread leaves the descriptor's own
// position alone.
bool readAllAt(int fd, char* buf, std::size_t n, std::uint64_t at) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, buf + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool writeAllAt(int fd, std::string_view bytes, std::uint64_t at) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    // The offset advances with the bytes dropped from the front, so a short write resumes where it
    // stopped. After a failure, what was already written stays.
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool truncateDescriptor(int fd, std::uint64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

namespace posix {

// Turns a broken pipe into a plain EPIPE result without touching the process's signal handlers.
// SIGPIPE is blocked for this thread, the one the write raised is taken off the pending set, and
// the old mask returns.
ssize_t writeNoSigpipe(int fd, const char* p, std::size_t n) {
  sigset_t pipeSet, old, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  ssize_t r = ::write(fd, p, n);
  int e = errno;
  // A SIGPIPE that was pending beforehand is not this call's to consume, so it is left for its
  // receiver.
  if (r < 0 && e == EPIPE && !wasPending) {
    struct timespec zero {};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The signal calls may have changed errno, and writeAll decides by it whether to retry, wait or
  // give up.
  errno = e;
  return r;
}

}  // namespace posix

}  // namespace tollvane::platform
