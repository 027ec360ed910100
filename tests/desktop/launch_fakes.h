// A machine for the terminal-launch commands: the temporary tree of the
// target fakes, a starter that records every process it is asked to start
// (with the launcher scripts as they were at that moment) instead of
// starting it, a process table of the test's choosing, and a manual clock for
// the thread that deletes launchers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/src/launch/terminal_launch.h"
#include "tests/desktop/target_fakes.h"

namespace tollvane::desktop::testing {

using launch::LaunchHost;
using launch::ProcessRequest;
using launch::ProcessTable;

// A running process of a fake process table.
struct RunningProcess {
  int pid = 0;
  std::optional<fs::path> exe;    // nothing when it cannot be read
  std::vector<std::string> argv;  // the command line, program first
};

// The table over a fixed list of processes.
inline ProcessTable tableOf(std::vector<RunningProcess> procs) {
  auto shared = std::make_shared<std::vector<RunningProcess>>(std::move(procs));
  auto find = [shared](int pid) -> const RunningProcess* {
    for (const auto& p : *shared)
      if (p.pid == pid) return &p;
    return nullptr;
  };
  return {[shared] {
            std::vector<int> ids;
            for (const auto& p : *shared) ids.push_back(p.pid);
            return ids;
          },
          [find](int pid) -> std::optional<fs::path> {
            auto p = find(pid);
            return p ? p->exe : std::nullopt;
          },
          [find](int pid) -> std::optional<std::vector<std::string>> {
            auto p = find(pid);
            if (!p) return std::nullopt;
            return p->argv;
          }};
}

// Time for the launcher-deletion threads: a sleep returns once the clock has
// been moved past its end (or the clock is released).
struct ManualClock {
  std::mutex m;
  std::condition_variable cv;
  std::chrono::milliseconds now{0};
  std::vector<std::chrono::milliseconds> requested;
  bool released = false;

  void sleep(std::chrono::milliseconds d) {
    std::unique_lock l(m);
    const auto until = now + d;
    requested.push_back(d);
    cv.notify_all();
    cv.wait(l, [&] { return released || now >= until; });
  }
  void advance(std::chrono::milliseconds d) {
    {
      std::lock_guard l(m);
      now += d;
    }
    cv.notify_all();
  }
  void release() {
    {
      std::lock_guard l(m);
      released = true;
    }
    cv.notify_all();
  }
  bool waitRequested(std::size_t n, std::chrono::seconds guard = std::chrono::seconds(10)) {
    std::unique_lock l(m);
    return cv.wait_for(l, guard, [&] { return requested.size() >= n; });
  }
};

struct StartRecord {
  ProcessRequest request;
  bool waited = false;                           // run to its end rather than started
  std::map<std::string, std::string> tempFiles;  // the temp folder's files at that moment (no folders)
};

struct LaunchMachine : TargetMachine {
  std::shared_ptr<std::vector<StartRecord>> started = std::make_shared<std::vector<StartRecord>>();
  bool startWorks = true;
  std::optional<int> runExit = 0;  // what a waited-for process ends with
  std::vector<RunningProcess> processes;
  std::optional<fs::path> cwd;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

  LaunchMachine() { fs::create_directories(temp()); }
  ~LaunchMachine() { clock->release(); }

  fs::path temp() const { return root() / "tmp"; }
  std::vector<std::string> tempNames() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(temp())) out.push_back(e.path().filename().string());
    return out;
  }

  LaunchHost launchHost() const {
    LaunchHost h;
    h.machine = host();
    h.temp_dir = temp();
    auto rec = started;
    auto tmp = temp();
    auto snapshot = [tmp] {
      std::map<std::string, std::string> files;
      for (const auto& e : fs::directory_iterator(tmp)) {
        if (!e.is_regular_file()) continue;  // a run's folder
        std::ifstream f(e.path(), std::ios::binary);
        files[e.path().string()] = {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
      }
      return files;
    };
    bool works = startWorks;
    h.start = [rec, works, snapshot](const ProcessRequest& r) {
      rec->push_back({r, false, snapshot()});
      return works;
    };
    auto exit = runExit;
    h.run = [rec, exit, snapshot](const ProcessRequest& r) {
      rec->push_back({r, true, snapshot()});
      return exit;
    };
    auto c = clock;
    h.sleep = [c](std::chrono::milliseconds d) { c->sleep(d); };
    h.processes = tableOf(processes);
    auto dir = cwd ? cwd : std::optional<fs::path>(root());
    h.current_dir = [dir] { return dir; };
    return h;
  }

  // The argument vector of the one recorded start, program first.
  std::vector<std::string> argv(std::size_t i = 0) const {
    const auto& r = started->at(i).request;
    std::vector<std::string> out{r.program.string()};
    out.insert(out.end(), r.args.begin(), r.args.end());
    return out;
  }
};

// Polls until the file is gone (a deletion thread runs on its own).
inline bool waitGone(const fs::path& p, std::chrono::seconds guard = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + guard;
  while (fs::exists(p)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tollvane::desktop::testing
