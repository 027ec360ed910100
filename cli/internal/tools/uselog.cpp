#include "cli/internal/tools/uselog.h"

#include <future>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/platform/descriptors.h"
#include "base/platform/interrupt.h"
#include "sdk/config/config.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

std::string formatUseLogLine(std::chrono::system_clock::time_point t, int pid, const std::string& execName,
                             const std::string& event) {
  return base::formatRFC3339Millis(t) + " pid=" + std::to_string(pid) + " tool=" + execName + " " + event + "\n";
}

namespace {

// Cuts the file of `size` bytes to its last kUseLogTail bytes, starting after
// the first line feed among them; gives where the file now ends.
std::uint64_t trimUseLogTail(int fd, std::uint64_t size) {
  if (size <= kUseLogTail) return size;
  std::string kept(kUseLogTail, '\0');
  if (!platform::readAllAt(fd, kept.data(), kept.size(), size - kUseLogTail)) return size;
  if (auto nl = kept.find('\n'); nl != std::string::npos) kept.erase(0, nl + 1);
  if (!platform::writeAllAt(fd, kept, 0) || !platform::truncateDescriptor(fd, kept.size())) {
    return platform::descriptorSize(fd).value_or(size);
  }
  return kept.size();
}

// Appends the line to the log open at `fd`, whose lock the caller holds,
// trimming first when the line would pass the cap, so the size check, trim
// and append are one step for every client. The lock's own descriptor serves:
// the log is opened once per line.
void appendHoldingLock(int fd, const std::string& line) {
  auto size = platform::descriptorSize(fd);
  if (!size) return;
  std::uint64_t end = *size;
  if (end + line.size() > kUseLogCap) end = trimUseLogTail(fd, end);
  platform::writeAllAt(fd, line, end);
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
  const int fd = platform::openForUpdate(path);
  if (fd < 0) return;
  appendHoldingLock(fd, line);
  platform::closeDescriptor(fd);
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
