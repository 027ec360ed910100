#include "cli/internal/tools/exec.h"

#include "base/context.h"
#include "base/gofmt.h"
#include "base/platform/interrupt.h"
#include "base/platform/os.h"
#include "base/platform/process_set.h"
#include "base/platform/process_tree.h"
#include "base/platform/stop_signals.h"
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

ToolSignalAction toolSignalAction(const platform::CaughtSignal& s, int toolPid) {
  // The terminal sends its signals to the whole foreground group, the tool
  // included; and one the tool sent itself is no news to it.
  const bool toolHasIt = s.fromTerminal || (s.sender > 0 && s.sender == toolPid);
  // Ctrl+C may only cancel what the tool is doing; the tool decides.
  const bool toolsInterrupt = s.number == platform::kSignalInterrupt && toolHasIt;
  return {.forward = !toolHasIt, .endTool = !toolsInterrupt};
}

base::Result<int> runTool(const Tool& tool, const EnvMap& overlay, const EnvRemovals& removals,
                          const std::vector<std::string>& args, std::function<void()> cleanup,
                          const std::function<void(int pid)>& started, const platform::Env& inherited,
                          const config::Store& store, std::stop_token stop, std::chrono::milliseconds grace) {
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

  // While the tool runs, the stop signals are the client's to handle: it
  // stays to clean up after the tool, whichever of them comes.
  auto catcher = platform::InterruptCatcher::start(
      8, {platform::kSignalInterrupt, platform::kSignalTerminate, platform::kSignalHangup});
  // A stop that came before the catcher took the signals ends the launch
  // here: nothing would end a tool started after it. One caught just before
  // the catcher took over has stopped the run once it settled.
  platform::settleStopSignals();
  if (stop.stop_requested()) {
    if (catcher.ok()) (*catcher)->stop();
    runCleanup();
    return base::Error(base::ErrCanceled);
  }
  // So does one the catcher took before the tool started: the client ends
  // as that signal ends a program.
  if (catcher.ok()) {
    if (auto early = (*catcher)->takeCaught(); !early.empty()) {
      (*catcher)->stop();
      runCleanup();
      return 128 + early.front().number;
    }
  }
  // What the tool leaves behind when it ends (a daemon, a child in a session
  // of its own) is handed to this process instead of the system, so that a
  // stop still finds it.
  (void)platform::adoptOrphans();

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

  // Signals are logged as they come, on this thread, while it waits.
  int endingSignal = 0;  // the first signal that asked the tool to end
  bool overdue = false;  // the tool did not end within the grace and was killed
  base::Result<platform::ExitStatus> waited = platform::ExitStatus{.code = -1};
  if (!catcher.ok()) {
    waited = child->wait();
  } else {
    const auto onSignal = [&](const platform::CaughtSignal& s) -> platform::InterruptCatcher::WaitLimit {
      logToolSignal(store, tool.ExecName, pid, s.number);
      const ToolSignalAction action = toolSignalAction(s, pid);
      if (action.forward) (void)child->signal(s.number);
      if (!action.endTool || endingSignal != 0) return std::nullopt;
      endingSignal = s.number;
      return std::chrono::steady_clock::now() + grace;
    };
    auto ended = (*catcher)->waitUntil(*child, onSignal);
    overdue = ended.ok() && !ended->has_value();
    // Once a stop asked the tool to end, nothing it started outlives the
    // client: these may hold the relay key in their environment. Ended after
    // the grace with the tool, or at once once the tool has ended. A tool
    // that ends of its own accord keeps its background processes.
    if (overdue || endingSignal != 0) platform::endTreeAndOrphans(*child);
    if (overdue) ended = (*catcher)->waitUntil(*child, onSignal);  // no bound now: it ends with the tool
    if (!ended.ok()) waited = ended.error();
    else if (ended->has_value()) waited = **ended;
  }
  // The catcher stays until the clean-up is done: a second signal must not
  // end the client half-way through it.
  runCleanup();
  logToolExit(store, tool.ExecName, pid, exitCause(waited));
  if (catcher.ok()) (*catcher)->stop();
  // Killed for being late: the status tells the signal that ended the run.
  if (overdue) return 128 + endingSignal;
  return exitCodeFromWait(waited);
}

base::Error ExecWithOptions(const config::Store& store, const Tool& tool, const EnvMap& overlay,
                            const EnvRemovals& removals, const std::vector<std::string>& args,
                            std::function<void()> cleanup, const std::function<void(int pid)>& started,
                            std::stop_token stop) {
  auto code = runTool(tool, overlay, removals, args, std::move(cleanup), started, platform::currentEnv(), store,
                      std::move(stop));
  if (!code.ok()) return code.error();
  // Background writers and sweeps may still run.
  platform::exitWithoutTeardown(*code);
}

}  // namespace tollvane::tools
