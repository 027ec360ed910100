#include "cli/internal/tools/exec.h"

#include "base/gofmt.h"
#include "base/platform/interrupt.h"
#include "base/platform/os.h"
#include "cli/internal/tools/envmerge.h"
#include "cli/internal/tools/search.h"
#include "cli/internal/tools/uselog.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

int exitCodeFromWait(const base::Result<platform::ExitStatus>& waited) {
  if (!waited.ok()) return 1;
  return waited->shellStatus();
}

std::string exitCause(const base::Result<platform::ExitStatus>& waited) {
  if (!waited.ok()) return "wait error: " + waited.error().message();
  const platform::ExitStatus& st = *waited;
  if (!st.exited()) {
    return "exit=-1 (signal " + std::to_string(st.signal) + ": " + platform::signalName(st.signal) + ")";
  }
  if (st.code == 0) return "exit=0 (clean)";
  return "exit=" + std::to_string(st.code);
}

base::Result<int> runTool(const Tool& tool, const EnvMap& overlay, const EnvRemovals& removals,
                          const std::vector<std::string>& args, std::function<void()> cleanup,
                          const std::function<void(int pid)>& started, const platform::Env& inherited,
                          const config::Store& store) {
  auto runCleanup = [&] {
    if (cleanup) {
      cleanup();
      cleanup = nullptr;
    }
  };
  // The tool is looked for as it will be started.
  const LaunchEnv searched([&inherited](const std::string& name) { return platform::getEnv(inherited, name); }, store);
  ExecSearch found = resolveExecDirs(&tool, searched);
  if (found.err) {
    runCleanup();
    return toolNotFoundError(tool);
  }

  EnvMap withDir = withExecDirOnPath(overlay, inherited, found.path, platform::currentOS());
  platform::SpawnOptions opt;
  opt.argv = {found.path};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  opt.argv0 = tool.ExecName;  // the tool sees its bare name, not where it was found
  opt.env = mergeEnvRemoving(inherited, withDir, removals, platform::currentOS());

  // While the tool runs, Ctrl+C belongs to the tool: the client only notes it.
  auto catcher = platform::InterruptCatcher::start(8);

  auto child = platform::spawn(opt);
  if (!child.ok()) {
    if (catcher.ok()) (*catcher)->stop();
    runCleanup();
    logToolExit(store, tool.ExecName, 0, "start failed: " + child.error().message());
    return base::errorf("start %s: %w", {tool.ExecName, child.error()});
  }
  int pid = child->pid();
  if (started) started(pid);
  logToolExit(store, tool.ExecName, pid, "launched");

  // Interrupts are logged as they come, on this thread, while it waits.
  base::Result<platform::ExitStatus> waited =
      catcher.ok() ? (*catcher)->waitFor(*child, [&](int sig) { logToolSignal(store, tool.ExecName, pid, sig); })
                   : child->wait();
  runCleanup();
  logToolExit(store, tool.ExecName, pid, exitCause(waited));
  return exitCodeFromWait(waited);
}

base::Error ExecWithOptions(const config::Store& store, const Tool& tool, const EnvMap& overlay,
                            const EnvRemovals& removals, const std::vector<std::string>& args,
                            std::function<void()> cleanup, const std::function<void(int pid)>& started) {
  auto code = runTool(tool, overlay, removals, args, std::move(cleanup), started, platform::currentEnv(), store);
  if (!code.ok()) return code.error();
  // Background writers and sweeps may still run.
  platform::exitWithoutTeardown(*code);
}

}  // namespace tollvane::tools
