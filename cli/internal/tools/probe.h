// Asking an installed tool, through a short help run, whether it accepts an
// optional flag. Answers yes whenever it cannot tell.
#pragma once

#include <chrono>
#include <string>

#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

class FlagProbe {
 public:
  FlagProbe() = default;
  // A probe of the executable at `path` whose help runs last at most `limit`.
  FlagProbe(ToolPtr tool, std::string path, std::chrono::milliseconds limit = std::chrono::seconds(5));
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
};

// A probe of the tool where the search finds it; one that answers yes to
// everything when it is not found or has no help run.
FlagProbe NewFlagProbe(ToolPtr tool, const LaunchEnv& env);

}  // namespace tollvane::tools
