// What command bodies and the shell's rules ask of the running app: its
// windows, events to pages, the recorded launch arguments and ending or
// restarting the process. The window layer implements it; tests fake it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "desktop/src/shell_core/command_table.h"
#include "desktop/src/shell_core/dialogs.h"

namespace tollvane::desktop {

// A window as the resize rule and the relaunch handling see it. Queries
// answer nothing when they fail; requests answer whether they were sent.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual std::optional<bool> isMaximized() = 0;
  virtual std::optional<bool> isFullscreen() = 0;
  virtual std::optional<double> scaleFactor() = 0;
  // The most room the window's inner part has on its screen: the screen's
  // work area (without panels) less the window's frame, in physical pixels.
  virtual std::optional<std::pair<unsigned, unsigned>> workArea() { return std::nullopt; }
  virtual bool setSize(unsigned width, unsigned height) = 0;  // physical pixels
  virtual bool unminimize() = 0;
  virtual bool show() = 0;
  virtual bool focus() = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends an event to the windows with this label; false when it could not.
  virtual bool emitTo(const std::string& label, const std::string& event, const base::ojson& payload) = 0;
  virtual Window* window(const std::string& label) = 0;
  // The program's arguments as they were at start, the program path first.
  virtual const std::vector<std::string>& launchArgs() const = 0;
  // Ends the event loop; the process exits with this status.
  virtual void exit(int status) = 0;
  // Starts the app's own executable again with these arguments (program
  // path left out); false when it could not be started.
  virtual bool restart(const std::vector<std::string>& args) = 0;
  // The command-line client that the app runs as its sidecar; nothing when
  // it is missing. By default the "tollvane-sidecar" beside the executable.
  virtual std::optional<std::filesystem::path> sidecarPath();
  // The native dialogs; nothing where the app shows none.
  virtual Dialogs* dialogs() { return nullptr; }
};

// Sends one of the bridge's events to the window its row names.
inline bool emitEvent(AppHandle& app, const EventRow& event, const base::ojson& payload) {
  return app.emitTo(std::string(event.window), std::string(event.name), payload);
}

}  // namespace tollvane::desktop
