#include "cli/internal/tools/probe.h"

#include "base/platform/process.h"
#include "cli/internal/tools/search.h"

namespace tollvane::tools {

FlagProbe::FlagProbe(ToolPtr tool, std::string path, std::chrono::milliseconds limit)
    : tool_(tool), path_(std::move(path)), limit_(limit) {
  ok_ = tool_ && !tool_->FlagProbeArgs.empty() && !path_.empty();
}

FlagProbe NewFlagProbe(ToolPtr tool, const LaunchEnv& env) {
  if (!tool || tool->FlagProbeArgs.empty()) return FlagProbe(tool, "");
  ExecSearch found = resolveExecDirs(tool, env);
  return FlagProbe(tool, found.err ? std::string() : found.path);
}

bool FlagProbe::run(const std::string& flag) {
  platform::SpawnOptions opt;
  opt.argv = {path_};
  opt.argv0 = tool_->ExecName;
  if (!flag.empty()) opt.argv.push_back(flag);
  opt.argv.insert(opt.argv.end(), tool_->FlagProbeArgs.begin(), tool_->FlagProbeArgs.end());
  opt.in = platform::Stdio::Null;
  opt.newProcessGroup = true;  // so a hung help run is killed with its children
  auto res = platform::run(opt, limit_, {}, 64 * 1024);
  return res.ok() && !res->timedOut && res->status.exited() && res->status.code == 0;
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
