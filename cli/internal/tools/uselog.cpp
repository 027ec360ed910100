#include "cli/internal/tools/uselog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/platform/interrupt.h"
#include "sdk/config/config.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

std::string formatUseLogLine(std::chrono::system_clock::time_point t, int pid, const std::string& execName,
                             const std::string& event) {
  return base::formatRFC3339Millis(t) + " pid=" + std::to_string(pid) + " tool=" + execName + " " + event + "\n";
}

namespace {

// Writes all of `data` at `at`; false when the file took less.
bool writeAllAt(int fd, std::string_view data, std::uint64_t at) {
  while (!data.empty()) {
    const ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

// The size of the open file; nullopt when it cannot be read.
std::optional<std::uint64_t> openFileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// Cuts the file of `size` bytes to its last kUseLogTail bytes, starting after
// the first line feed among them; gives where the file now ends.
std::uint64_t trimUseLogTail(int fd, std::uint64_t size) {
  if (size <= kUseLogTail) return size;
  std::string kept(kUseLogTail, '\0');
  std::size_t got = 0;
  while (got < kept.size()) {
    const ssize_t n = ::pread(fd, kept.data() + got, kept.size() - got, static_cast<off_t>(size - kUseLogTail + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return size;
    got += static_cast<std::size_t>(n);
  }
  if (auto nl = kept.find('\n'); nl != std::string::npos) kept.erase(0, nl + 1);
  if (!writeAllAt(fd, kept, 0) || ::ftruncate(fd, static_cast<off_t>(kept.size())) != 0) {
    return openFileSize(fd).value_or(size);
  }
  return kept.size();
}

// Appends the line to the log open at `fd`, whose lock the caller holds,
// trimming first when the line would pass the cap, so the size check, trim
// and append are one step for every client. The lock's own descriptor serves:
// the log is opened once per line.
void appendHoldingLock(int fd, const std::string& line) {
  auto size = openFileSize(fd);
  if (!size) return;
  std::uint64_t end = *size;
  if (end + line.size() > kUseLogCap) end = trimUseLogTail(fd, end);
  writeAllAt(fd, line, end);
}

constexpr std::uint64_t kWholeFile = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace

void writeUseLogLineTo(const fs::path& path, const std::string& line) {
  // Opening through the lock creates the file (0600) when missing.
  auto lock = base::FileLock::acquire(path, std::nullopt, 0, kWholeFile);
  if (lock.ok()) {
    appendHoldingLock(lock->fd(), line);
    return;
  }
  // A log whose lock cannot be taken is still written to.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  appendHoldingLock(fd, line);
  ::close(fd);
}

void logToolExit(const config::Store& store, const std::string& execName, int pid, const std::string& event) {
  std::string line = formatUseLogLine(std::chrono::system_clock::now(), pid, execName, event);
  auto path = store.EnsureLogPath("use.log");
  if (!path.ok()) return;
  // The log is nearly always free: then the line is written here and now,
  // without starting a thread on the way to the tool.
  if (auto lock = base::FileLock::tryAcquire(*path, 0, kWholeFile); lock.ok()) {
    appendHoldingLock(lock->fd(), line);
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> f = done->get_future();
  std::thread([path = *path, line, done] {
    writeUseLogLineTo(path, line);
    done->set_value();
  }).detach();
  // A writer stuck behind another client's lock must not hold up the launch.
  f.wait_for(std::chrono::milliseconds(500));
}

void logToolSignal(const config::Store& store, const std::string& execName, int pid, int sig) {
  logToolExit(store, execName, pid,
              "parent received signal " + std::to_string(sig) + " (" + platform::signalName(sig) + ")");
}

}  // namespace tollvane::tools
