// Opening a terminal window that runs one command line: choose the terminal,
// write a temporary launcher script where the terminal needs one, build the
// terminal's arguments by its launch style, start it detached (own process
// group, null standard streams, never waited for) and delete the launcher
// 300 seconds later. Nothing of the terminal is tracked afterwards. On Linux
// the command runs inside a wrapper that keeps the window open when the
// command fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/src/launch/terminal_detection.h"
#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop::launch {

// One process to start: its program, arguments and folder, and whether it
// gets a console of its own with inherited streams (else null streams).
struct ProcessRequest {
  fs::path program;
  std::vector<std::string> args;
  std::optional<fs::path> working_dir;
  bool new_console = false;
  // Variables set in the app's own environment for it.
  std::vector<std::pair<std::string, std::string>> env;
};

// The running processes as the session count reads them: their ids, and
// per id its executable and its command line (program first), each nothing
// when it cannot be read. The command line is read only for the processes
// whose executable may matter.
struct ProcessTable {
  std::function<std::vector<int>()> ids;
  std::function<std::optional<fs::path>(int pid)> exe;
  std::function<std::optional<std::vector<std::string>>(int pid)> argv;
};

// What the launch commands take from the machine. Production wires the real
// system; tests give a temporary tree, a recording starter and a clock.
struct LaunchHost {
  TargetHost machine;  // platform, environment, registry
  fs::path temp_dir;   // where launcher scripts are written
  // Starts a process and forgets it; false when it could not be started.
  std::function<bool(const ProcessRequest&)> start;
  // Runs a process to its end: its exit code, nothing when it could not be
  // started or waited for, or ended without one.
  std::function<std::optional<int>(const ProcessRequest&)> run;
  // How long a launcher outlives a successful start, and the sleep of the
  // thread that deletes it.
  std::chrono::milliseconds launcher_lifetime = std::chrono::seconds(300);
  std::function<void(std::chrono::milliseconds)> sleep;
  ProcessTable processes;
  std::function<std::optional<fs::path>()> current_dir;
};

LaunchHost system_launch_host();

struct LaunchPlan {
  fs::path program;
  std::vector<std::string> args;
  std::optional<fs::path> working_dir;
  std::optional<std::pair<fs::path, std::string>> launcher;  // path and text
  std::optional<std::vector<std::string>> fallback_args;
  bool new_console = false;
};

// The requested terminal when it was detected, else the first detected one.
std::optional<DetectedTerminal> choose_terminal(const TerminalDetectionContext& ctx,
                                                const std::optional<std::string>& requested);

// What the wrapper of a Linux terminal run says and leaves behind.
struct RunWrap {
  // How its last line names the command; empty: by the program's file name.
  std::string shown_name;
  // The run's own folder, where it leaves its process id and the command's
  // status for TerminalRuns; none: nothing is left.
  std::optional<fs::path> status_dir;
};

// The command words (program first) wrapped in /bin/sh so that a command
// ending with a status other than 0 leaves its terminal open, on its output,
// until Enter is pressed; a command that succeeds closes it as before.
std::vector<std::string> hold_on_failure(const std::vector<std::string>& words, const RunWrap& wrap = {});

// Styles 1 and 12 write PowerShell, style 4 a POSIX script; the others none.
bool style_needs_launcher(std::uint8_t style);

// `words` is the command line, program first.
base::Result<LaunchPlan> build_launch_plan(const DetectedTerminal& terminal, const std::vector<std::string>& words,
                                           const fs::path& working_dir, const std::optional<fs::path>& launcher);

// A new, empty "tollvane-connect-XXXXXX.ps1" (styles 1, 12) or ".command"
// file in `dir`, created exclusively.
base::Result<fs::path> create_launcher_file(const fs::path& dir, std::uint8_t style);
// Writes the launcher's text whole; a ".ps1" launcher starts with the UTF-8
// byte-order mark.
base::Result<std::nullptr_t> write_launcher_file(const fs::path& path, const std::string& text);

// Sleeps for `delay` with `sleep`, then deletes the file, ignoring errors.
void remove_launcher_after_delay(const fs::path& path, std::chrono::milliseconds delay,
                                 const std::function<void(std::chrono::milliseconds)>& sleep);

class TerminalRuns;
struct TerminalRunSubject;

// What a launch adds to its command line.
struct LaunchExtras {
  // How the terminal's last line names the command after a failure.
  std::string shown_name;
  // Variables the terminal, and so the command, gets (the interface
  // language).
  std::vector<std::pair<std::string, std::string>> env;
  // Where the run's end is reported, and as what; only where the command
  // runs inside the wrapper (the Linux terminals).
  TerminalRuns* runs = nullptr;
  const TerminalRunSubject* subject = nullptr;
};

base::Result<std::nullptr_t> launch_in_terminal(const LaunchHost& host, const fs::path& program,
                                                const std::vector<std::string>& args, const fs::path& working_dir,
                                                const std::optional<std::string>& terminal_id,
                                                const LaunchExtras& extras = {});

}  // namespace tollvane::desktop::launch
