// Test doubles of the web agents: a real `python3 -m http.server` serving a
// page on an agent's port, the interpreter's own path for scripts that run
// with a narrow PATH, and the lock that keeps the cases on the agents' fixed
// ports from running at the same time in different test processes.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "base/fs.h"
#include "base/platform/process.h"
#include "base/server.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop::testing {

using namespace std::chrono_literals;

// A page server on the agent's port, serving `title` in its index page.
struct PageServer {
  testsupport::TempDir dir;
  std::optional<platform::Child> child;
  bool ready = false;  // the page answers connects
  PageServer(std::uint16_t port, const std::string& title) {
    std::ofstream(dir.path() / "index.html") << "<html><head>" << title << "</head><body>agent</body></html>";
    platform::SpawnOptions opt;
    opt.argv = {"python3", "-m",        "http.server", std::to_string(port),
                "--bind",  "127.0.0.1", "--directory", dir.path().string()};
    opt.in = opt.out = opt.err = platform::Stdio::Null;
    opt.newProcessGroup = true;
    auto c = platform::spawn(opt);
    if (!c) return;
    child = std::move(*c);
    // A loaded machine may take long to start the interpreter: wait until it
    // answers or has ended (a port taken by another program ends it), for as
    // long as the test may run.
    while (!(ready = base::server::canConnect("127.0.0.1", port, 100ms))) {
      auto ended = child->tryWait();
      if (!ended || *ended) break;
      std::this_thread::sleep_for(100ms);
    }
  }
  ~PageServer() {
    if (child) {
      (void)child->kill(true);
      (void)child->wait();
    }
  }
};

// The Python interpreter itself (not a version manager's shim, which needs
// a PATH of its own).
inline std::string python() {
  platform::SpawnOptions opt;
  opt.argv = {"python3", "-c", "import sys; print(sys.executable)"};
  opt.in = platform::Stdio::Null;
  auto r = platform::run(opt, std::chrono::milliseconds(20000));
  std::string out = r ? r->out : "python3";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Held while a case uses the agents' ports.
inline base::Result<base::FileLock> lockWebAgentPorts() {
  return base::FileLock::acquire(std::filesystem::temp_directory_path() / "tollvane-web-agent-ports.lock",
                                 std::chrono::milliseconds(180000));
}

}  // namespace tollvane::desktop::testing
