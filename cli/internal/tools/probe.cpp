#include "cli/internal/tools/probe.h"

#include <chrono>
#include <thread>

#include "base/platform/interrupt.h"
#include "base/platform/process.h"
#include "cli/internal/tools/search.h"

namespace tollvane::tools {

FlagProbe::FlagProbe(ToolPtr tool, std::string path, std::chrono::milliseconds limit, std::stop_token stop)
    : tool_(tool), path_(std::move(path)), limit_(limit), stop_(std::move(stop)) {
  ok_ = tool_ && !tool_->FlagProbeArgs.empty() && !path_.empty();
}

FlagProbe NewFlagProbe(ToolPtr tool, const LaunchEnv& env, std::stop_token stop) {
  if (!tool || tool->FlagProbeArgs.empty()) return FlagProbe(tool, "");
  ExecSearch found = resolveExecDirs(tool, env);
  return FlagProbe(tool, found.err ? std::string() : found.path, std::chrono::seconds(5), std::move(stop));
}

bool FlagProbe::run(const std::string& flag) {
  // After a stop nothing is launched that the answer could change.
  if (stop_.stop_requested()) return true;
  platform::SpawnOptions opt;
  opt.argv = {path_};
  opt.argv0 = tool_->ExecName;
  if (!flag.empty()) opt.argv.push_back(flag);
  opt.argv.insert(opt.argv.end(), tool_->FlagProbeArgs.begin(), tool_->FlagProbeArgs.end());
  opt.in = opt.out = opt.err = platform::Stdio::Null;  // only the status tells
  opt.newProcessGroup = true;  // so a hung help run is killed with its children
  auto child = platform::spawn(opt);
  if (!child) return false;
  const auto until = std::chrono::steady_clock::now() + limit_;
  for (;;) {
    auto st = child->tryWait();
    if (!st.ok()) return false;
    if (st->has_value()) return (*st)->exited() && (*st)->code == 0;
    if (stop_.stop_requested()) break;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Hung, or cut short by the stop: it goes with what it started.
  (void)child->signal(platform::kSignalKill, true);
  (void)child->wait();
  return stop_.stop_requested();
}

bool FlagProbe::Accepts(const std::string& flag) {
  if (!ok_ || flag.empty()) return true;
  if (run(flag)) return true;
  if (!baselineDone_) {
    baseline_ = run("");
    baselineDone_ = true;
  }
  // Only a help run that works without the flag blames the flag.
  return !baseline_;
}

}  // namespace tollvane::tools
