#include "cli/internal/tools/uselog.h"

#include <fstream>
#include <future>
#include <limits>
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

// Cuts the file to its last kUseLogTail bytes, starting after the first line
// feed among them, and leaves the stream positioned at the end of the kept text.
void trimUseLogTailInPlace(std::fstream& f, const fs::path& path) {
  f.clear();
  f.seekg(0, std::ios::beg);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  f.clear();
  if (all.size() <= kUseLogTail) {
    f.seekp(0, std::ios::end);
    return;
  }
  std::string kept = all.substr(all.size() - kUseLogTail);
  if (auto nl = kept.find('\n'); nl != std::string::npos) kept.erase(0, nl + 1);
  f.seekp(0, std::ios::beg);
  f.write(kept.data(), static_cast<std::streamsize>(kept.size()));
  f.flush();
  std::error_code ec;
  if (f) fs::resize_file(path, kept.size(), ec);
  if (!f || ec) {
    f.clear();
    f.seekp(0, std::ios::end);
    return;
  }
  f.seekp(static_cast<std::streamoff>(kept.size()), std::ios::beg);
}

// Appends the line to the log whose lock the caller holds, trimming first
// when the line would pass the cap, so the size check, trim and append are one
// step for every client.
void appendHoldingLock(const fs::path& path, const std::string& line) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) return;
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (!ec && size + line.size() > kUseLogCap) {
    trimUseLogTailInPlace(f, path);
  } else {
    f.seekp(0, std::ios::end);
  }
  if (!f) return;
  f.write(line.data(), static_cast<std::streamsize>(line.size()));
  f.flush();
}

constexpr std::uint64_t kWholeFile = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace

void writeUseLogLineTo(const fs::path& path, const std::string& line) {
  // Opening through the lock creates the file (0600) when missing.
  auto lock = base::FileLock::acquire(path, std::nullopt, 0, kWholeFile);
  if (!lock.ok() && !base::exists(path)) return;
  appendHoldingLock(path, line);
}

void logToolExit(const config::Store& store, const std::string& execName, int pid, const std::string& event) {
  std::string line = formatUseLogLine(std::chrono::system_clock::now(), pid, execName, event);
  auto path = store.EnsureLogPath("use.log");
  if (!path.ok()) return;
  // The log is nearly always free: then the line is written here and now,
  // without starting a thread on the way to the tool.
  if (auto lock = base::FileLock::tryAcquire(*path, 0, kWholeFile); lock.ok()) {
    appendHoldingLock(*path, line);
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
