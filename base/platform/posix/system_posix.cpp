// System services on Linux desktops: xdg-open for links, the Wayland or X11
// clipboard tools, and the home folder.
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "base/platform/process.h"
#include "base/platform/system.h"

namespace tollvane::platform {

base::Error openURL(const std::string& url) {
  // The link is xdg-open's only argument; one that starts like an option
  // would be read as one.
  if (url.empty() || url.front() == '-') return base::Error::New("refusing to open \"" + url + "\"");
  SpawnOptions opt;
  opt.argv = {"xdg-open", url};
  opt.in = opt.out = opt.err = Stdio::Null;
  opt.detach = true;
  auto child = spawn(opt);
  if (!child) return child.error();
  // Not waited for: the Child hands the process to a background reaper.
  return {};
}

base::Error copyToClipboard(const std::string& text) {
  static const std::vector<std::vector<std::string>> tools = {
      {"wl-copy"},
      {"xclip", "-selection", "clipboard"},
      {"xsel", "--clipboard", "--input"},
  };
  for (const auto& argv : tools) {
    if (!lookPath(argv[0])) continue;
    SpawnOptions opt;
    opt.argv = argv;
    // These tools leave a process behind that serves the clipboard; it must
    // not hold our output pipes open.
    opt.out = opt.err = Stdio::Null;
    auto res = run(opt, std::chrono::seconds(10), text);
    if (!res) return res.error();
    if (res->timedOut) return base::Error::New(argv[0] + ": timed out");
    if (res->status.shellStatus() != 0) {
      if (res->status.signal) return base::Error::New("signal: " + std::to_string(res->status.signal));
      return base::Error::New("exit status " + std::to_string(res->status.code));
    }
    return {};
  }
  return base::Error::New("no clipboard tool found (install wl-copy, xclip or xsel)");
}

std::filesystem::path homeDir() {
  if (auto h = getenv("HOME"); h && !h->empty()) return *h;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return {};
}

std::filesystem::path homeDirFrom(const std::optional<std::string>& home) {
  if (home && !home->empty()) return *home;
  return homeDir();
}

}  // namespace tollvane::platform
