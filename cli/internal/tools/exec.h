// Running a catalogue tool as the client's foreground child: merged
// environment, inherited terminal, stop signals logged and passed on as a
// terminal's job gets them, the launch's clean-up, and the client's exit
// with the tool's status.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/platform/interrupt.h"
#include "base/platform/process.h"
#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

// How long a tool that the client's stop signal asked to end has to end on
// its own before it is killed with everything it started.
inline constexpr std::chrono::seconds kToolStopGrace{5};

// Runs the tool and ends the client process with its status. Returns only
// when the tool could not be found (ErrToolNotFound) or started
// ("start %s: %w"), or when `stop` was requested before it started
// (base::ErrCanceled); the clean-up has run in every case. `started` (may be
// empty) gets the tool's process id once it runs.
//
// While the tool runs, the client catches the interrupt, terminate and
// hang-up signals. One the tool did not get itself (sent to the client
// alone) is passed on to it. An interrupt the terminal sent, or the tool
// itself, is only noted: Ctrl+C belongs to the tool. Any other asks the tool
// to end: it gets `grace` to do so, is then killed, and the client ends with
// 128 + the signal unless the tool ended with a status of its own first.
// Either way everything the tool started ends with it (the client is the
// reaper of the tool's orphans, so a daemon is found too), before the
// clean-up removes the prepared home. A stop signal that comes before the
// tool started starts nothing: the clean-up runs and the launch ends with
// base::ErrCanceled, or with the status 128 + the signal.
base::Error ExecWithOptions(const config::Store& store, const Tool& tool, const EnvMap& overlay,
                            const EnvRemovals& removals, const std::vector<std::string>& args,
                            std::function<void()> cleanup, const std::function<void(int pid)>& started = nullptr,
                            std::stop_token stop = {});

// Everything ExecWithOptions does but the process exit: gives the status the
// client should exit with, or the not-found / start error. The tool is
// looked for in, and started with, `inherited` under the overlay
// (ExecWithOptions gives this process's environment).
base::Result<int> runTool(const Tool& tool, const EnvMap& overlay, const EnvRemovals& removals,
                          const std::vector<std::string>& args, std::function<void()> cleanup,
                          const std::function<void(int pid)>& started, const platform::Env& inherited,
                          const config::Store& store, std::stop_token stop = {},
                          std::chrono::milliseconds grace = kToolStopGrace);

// What the client does with a stop signal it caught while the tool with
// process id `toolPid` runs.
struct ToolSignalAction {
  bool forward = false;  // pass it on: the tool did not get it
  bool endTool = false;  // the tool is to end within the grace
};
ToolSignalAction toolSignalAction(const platform::CaughtSignal& s, int toolPid);

// The exit status for the client: the tool's code; 128 + signal when a
// signal ended it.
int exitCodeFromWait(const base::Result<platform::ExitStatus>& waited);
// The exit event text for use.log.
std::string exitCause(const base::Result<platform::ExitStatus>& waited);

}  // namespace tollvane::tools
