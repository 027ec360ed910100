// Asking an installed tool, through a short help run, whether it accepts an
// optional flag. Answers yes whenever it cannot tell.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>

#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

class FlagProbe {
 public:
  FlagProbe() = default;
  // A probe of the executable at `path` whose help runs last at most `limit`,
  // and end at once at a stop of `stop` (the launch's, which then goes no
  // further: the answer is yes).
  FlagProbe(ToolPtr tool, std::string path, std::chrono::milliseconds limit = std::chrono::seconds(5),
            std::stop_token stop = {});
  bool Accepts(const std::string& flag);
  bool ok() const { return ok_; }

 private:
  bool run(const std::string& flag);

  ToolPtr tool_ = nullptr;
  std::string path_;
  bool ok_ = false;
  bool baseline_ = false;
  bool baselineDone_ = false;
  std::chrono::milliseconds limit_{5000};
  std::stop_token stop_;
};

// A probe of the tool where the search finds it; one that answers yes to
// everything when it is not found or has no help run.
FlagProbe NewFlagProbe(ToolPtr tool, const LaunchEnv& env, std::stop_token stop = {});

}  // namespace tollvane::tools
