// Running a catalogue tool as the client's foreground child: merged
// environment, inherited terminal, interrupts logged (not forwarded), the
// launch's clean-up, and the client's exit with the tool's status.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/platform/process.h"
#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

// Runs the tool and ends the client process with its status. Returns only
// when the tool could not be found (ErrToolNotFound) or started
// ("start %s: %w"); the clean-up has run in every case. `started` (may be
// empty) gets the tool's process id once it runs.
base::Error ExecWithOptions(const config::Store& store, const Tool& tool, const EnvMap& overlay,
                            const EnvRemovals& removals, const std::vector<std::string>& args,
                            std::function<void()> cleanup, const std::function<void(int pid)>& started = nullptr);

// Everything ExecWithOptions does but the process exit: gives the status the
// client should exit with, or the not-found / start error. The tool is
// looked for in, and started with, `inherited` under the overlay
// (ExecWithOptions gives this process's environment).
base::Result<int> runTool(const Tool& tool, const EnvMap& overlay, const EnvRemovals& removals,
                          const std::vector<std::string>& args, std::function<void()> cleanup,
                          const std::function<void(int pid)>& started, const platform::Env& inherited,
                          const config::Store& store);

// The exit status for the client: the tool's code; 128 + signal when a
// signal ended it.
int exitCodeFromWait(const base::Result<platform::ExitStatus>& waited);
// The exit event text for use.log.
std::string exitCause(const base::Result<platform::ExitStatus>& waited);

}  // namespace tollvane::tools
