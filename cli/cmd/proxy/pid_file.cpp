#include "cli/cmd/proxy/pid_file.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "base/context.h"
#include "base/fs.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "cli/internal/procstate/procstate.h"
#include "sdk/config/config.h"
#include "sdk/sanitizer/server.h"

namespace tollvane::cmd::proxy {

base::Result<std::filesystem::path> pidFilePath(const config::Store& store) {
  auto dir = store.Dir();
  if (!dir) return dir.error();
  std::string d = dir->string();
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return std::filesystem::path(d + "/sanitizer.pid");
}

PIDRecord readPIDFile(const config::Store& store) {
  PIDRecord r;
  auto path = pidFilePath(store);
  if (!path) return r;
  auto text = base::readFile(*path, 4096);
  if (!text) return r;
  std::string_view rest = base::trimSpaceASCII(*text);
  int pid = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (ec != std::errc() || end == rest.data() || pid <= 0) return r;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  rest = base::trimSpaceASCII(rest);
  const auto blank = rest.find_first_of(" \t\r\n");
  r.pid = pid;
  r.address = std::string(rest.substr(0, blank));
  r.present = true;
  return r;
}

base::Error writePIDFile(const config::Store& store, int pid, const std::string& address) {
  auto path = pidFilePath(store);
  if (!path) return path.error();
  return base::writeFileAtomic(*path, std::to_string(pid) + " " + address + "\n",
                               base::WriteOptions{.mode = 0600, .dirMode = 0700});
}

base::Error removePIDFile(const config::Store& store) {
  auto path = pidFilePath(store);
  if (!path) return path.error();
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  if (ec) return base::Error::New("remove pid file: " + ec.message());
  return {};
}

void removePIDFileOf(const config::Store& store, int pid) {
  const PIDRecord r = readPIDFile(store);
  if (r.present && r.pid == pid) (void)removePIDFile(store);
}

bool sanitizerHealthAt(const std::string& address) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (sanitizer::probeHealth(address, std::chrono::seconds(1))) return true;
  }
  return false;
}

bool IsRunning(const config::Store& store) {
  const PIDRecord r = readPIDFile(store);
  if (!r.present) return false;
  if (r.address.empty()) return procstate::Alive(r.pid);
  if (sanitizerHealthAt(r.address)) return true;
  (void)removePIDFile(store);
  return false;
}

bool isOwnProgram(int pid) {
  auto theirs = platform::processExecutable(pid);
  auto ours = platform::currentExecutable();
  if (!theirs || !ours) return false;
  std::error_code ec;
  return std::filesystem::equivalent(*theirs, *ours, ec) && !ec;
}

}  // namespace tollvane::cmd::proxy
