#include "cli/internal/tools/probe.h"

#include "base/platform/process.h"
#include "cli/internal/tools/search.h"

namespace tollvane::tools {

FlagProbe NewFlagProbe(ToolPtr tool) {
  FlagProbe p;
  p.tool_ = tool;
  if (!tool || tool->FlagProbeArgs.empty()) return p;
  ExecSearch found = resolveExecDirs(tool);
  if (found.err) return p;
  p.path_ = found.path;
  p.ok_ = true;
  return p;
}

FlagProbe newFlagProbeForTesting(ToolPtr tool, std::string path, std::chrono::milliseconds limit) {
  FlagProbe p;
  p.tool_ = tool;
  p.path_ = std::move(path);
  p.ok_ = tool && !tool->FlagProbeArgs.empty() && !p.path_.empty();
  p.limit_ = limit;
  return p;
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
