// Test doubles for the desktop core: an app handle that records what the
// commands asked of it, a window with scripted answers, and a runtime that
// runs each task at once.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/shell/dispatcher.h"
#include "desktop/src/shell_core/app.h"

namespace tollvane::desktop::testing {

struct FakeWindow : Window {
  std::string name = "main";
  std::optional<bool> maximized = false, fullscreen = false;
  std::optional<double> scale = 1.0;
  std::optional<std::pair<unsigned, unsigned>> room;  // the work area
  bool setSizeWorks = true;
  std::vector<std::pair<unsigned, unsigned>> sizeRequests;
  std::vector<std::string> requests;

  std::string label() const override { return name; }
  std::optional<bool> isMaximized() override { return maximized; }
  std::optional<bool> isFullscreen() override { return fullscreen; }
  std::optional<double> scaleFactor() override { return scale; }
  std::optional<std::pair<unsigned, unsigned>> workArea() override { return room; }
  bool setSize(unsigned w, unsigned h) override {
    sizeRequests.emplace_back(w, h);
    return setSizeWorks;
  }
  bool unminimize() override {
    requests.push_back("unminimize");
    return false;  // a failed request must not stop the next
  }
  bool show() override {
    requests.push_back("show");
    return true;
  }
  bool focus() override {
    requests.push_back("focus");
    return true;
  }
};

struct Emitted {
  std::string label, event;
  base::ojson payload;
};

struct FakeApp : AppHandle {
  std::vector<std::string> args = {"/opt/tollvane/tollvane_connect"};
  std::vector<Emitted> emitted;
  std::optional<int> exitStatus;
  std::vector<std::vector<std::string>> restarts;
  FakeWindow main;
  bool hasMain = true;

  bool emitTo(const std::string& label, const std::string& event, const base::ojson& payload) override {
    emitted.push_back({label, event, payload});
    return true;
  }
  Window* window(const std::string& label) override { return hasMain && label == "main" ? &main : nullptr; }
  const std::vector<std::string>& launchArgs() const override { return args; }
  void exit(int status) override { exitStatus = status; }
  // No sidecar unless a test gives one.
  std::optional<std::filesystem::path> sidecarPath() override { return std::nullopt; }
  bool restart(const std::vector<std::string>& a) override {
    restarts.push_back(a);
    return false;
  }
};

// Runs tasks on the calling thread, counting them.
struct InlineRuntime : Runtime {
  int spawned = 0;
  void spawn(std::function<void()> task) override {
    ++spawned;
    task();
  }
};

}  // namespace tollvane::desktop::testing
