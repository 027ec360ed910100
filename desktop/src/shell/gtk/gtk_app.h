// The window layer on GTK 3 and WebKitGTK 4.1: the window `main` with its
// web view, the app's private scheme serving the embedded front end under
// its content security policy, and the bridge transport over the web view's
// script-message handler and script evaluation. The GTK main loop owns the
// window; task bodies run on a thread pool and their answers come back to
// the loop as idle callbacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "desktop/src/shell_core/context.h"
#include "desktop/src/update/updater_state.h"

namespace tollvane::desktop::gtk {

// What a test run of the window watches. The window layer reports what
// crosses the bridge to it, asks it after each reply reached the page whether
// the run is complete (it then notes the page's text as "page-text", saves a
// snapshot of the page and quits), and quits with status 3 after its time
// limit; "stopped" once what the app stops at its end is stopped. Only test
// builds of the app give one; the shipped app runs without.
class WindowProbe {
 public:
  virtual ~WindowProbe() = default;
  virtual void note(std::string_view event, std::string_view detail = {}) = 0;
  // A call received from the page.
  virtual void received(std::string_view text) = 0;
  // Whether the reply with this id completes the run.
  virtual bool exitsAfter(std::uint64_t replyId) = 0;
  // PNG file for the snapshot at the end of the run; empty for none.
  virtual std::string snapshotPath() const = 0;
  // Quit with status 3 after this long; 0 for never.
  virtual int timeoutMs() const = 0;
  // A query the page is first loaded with ("?view=tools&target=chatbox"),
  // so that a run starts where it acts; empty for none.
  virtual std::string startQuery() const { return {}; }
  // Sets the self-updater's hosts, key and install folder for the run, once
  // the app has set it up from its own configuration.
  virtual void configureUpdater(UpdaterState&) {}
  // Whether the probe records a relaunch (with its arguments) in place of
  // the app starting itself again.
  virtual bool recordsRestart(const std::vector<std::string>&) { return false; }
  // A script the page runs before its own, in every page load; empty for none.
  virtual std::string pageScript() const { return {}; }
  // Whether the test asks things of the page while the app runs; the window
  // layer then looks for its requests every 100 ms with the three below.
  virtual bool takesRequests() const { return false; }
  // A script the test asks the page for the value of, taken once: the
  // window layer notes the value as "inspected" and its JSON. None when
  // nothing is asked.
  virtual std::optional<std::string> takeQuestion() { return std::nullopt; }
  // A PNG file the test wants a picture of the page in, taken once: the
  // window layer takes it and notes "picture" and the file.
  virtual std::optional<std::string> takePictureRequest() { return std::nullopt; }
  // Whether the test asks the app to quit as its user would, taken once.
  virtual bool takeQuitRequest() { return false; }
};

// Creates the app and its window from the context, runs the event loop and
// ends the process with the exit status once the window has closed. Returns
// only when the window cannot be set up. The probe, when given, outlives the
// call.
base::Result<int> runApp(AppContext& context, const std::vector<std::string>& launchArgs, WindowProbe* probe = nullptr);

}  // namespace tollvane::desktop::gtk
