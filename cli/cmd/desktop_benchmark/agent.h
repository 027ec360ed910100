// `desktop-benchmark-agent`: runs one reviewed harness unattended on a task
// file through `use`, like an interactive launch through the relay, without
// remembering the benchmark's model.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/app/context.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::cmd {

base::Error BenchmarkAgent(app::Context& ctx, const std::vector<std::string>& words);

// The words for `use`: tool name, --model, the model, --, the harness's own
// arguments with the task as one argument.
base::Result<std::vector<std::string>> benchmarkAgentUseArgs(app::Context& ctx, const std::vector<std::string>& words);

// The largest task that one program argument can carry on this platform.
std::size_t benchmarkTaskArgumentLimit();

// Claude Code must list --bare and --no-session-persistence in its help.
base::Error benchmarkClaudeIsolationPreflight(app::ProcessRunner& procs, const tools::LaunchEnv& env,
                                              tools::ToolPtr claude);
base::Error benchmarkClaudeIsolationHelpError(const std::string& help);
bool benchmarkClaudeHelpHasOption(const std::string& help, const std::string& option);

}  // namespace tollvane::cmd
