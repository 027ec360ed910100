// An app handle whose sidecar is a program of the test's choosing: /bin/sh
// with a script, or a fake client written into a temporary folder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/fakes.h"

namespace tollvane::desktop::testing {

struct SidecarApp : FakeApp {
  std::optional<std::filesystem::path> program;
  std::mutex emitLock;
  std::condition_variable emittedCv;
  std::optional<std::filesystem::path> sidecarPath() override { return program; }
  bool emitTo(const std::string& label, const std::string& event, const base::ojson& payload) override {
    {
      std::lock_guard l(emitLock);
      FakeApp::emitTo(label, event, payload);
    }
    emittedCv.notify_all();
    return true;
  }
  // Waits until `n` events have been emitted (a generous guard against a hang).
  bool waitEmitted(std::size_t n, std::chrono::seconds guard = std::chrono::seconds(30)) {
    std::unique_lock l(emitLock);
    return emittedCv.wait_for(l, guard, [&] { return emitted.size() >= n; });
  }
  std::vector<std::string> payloads() {
    std::lock_guard l(emitLock);
    std::vector<std::string> out;
    for (const auto& e : emitted) out.push_back(e.payload.dump());
    return out;
  }
};

// Runs each task on a thread of its own; drain() waits for all of them.
struct ThreadRuntime : Runtime {
  std::mutex m;
  std::vector<std::thread> threads;
  void spawn(std::function<void()> task) override {
    std::lock_guard l(m);
    threads.emplace_back(std::move(task));
  }
  void drain() {
    std::vector<std::thread> ts;
    {
      std::lock_guard l(m);
      ts.swap(threads);
    }
    for (auto& t : ts) t.join();
  }
  ~ThreadRuntime() override { drain(); }
};

// Writes an executable shell script: `body` runs with the sidecar's words as
// "$@".
inline std::filesystem::path writeScript(const std::filesystem::path& path, const std::string& body) {
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << "#!/bin/sh\n" << body << "\n";
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

}  // namespace tollvane::desktop::testing
