// Asking an installed tool, through a short help run, whether it accepts an
// optional flag. Answers yes whenever it cannot tell.
#pragma once

#include <chrono>
#include <string>

#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

class FlagProbe {
 public:
  bool Accepts(const std::string& flag);
  bool ok() const { return ok_; }

 private:
  friend FlagProbe NewFlagProbe(ToolPtr tool);
  friend FlagProbe newFlagProbeForTesting(ToolPtr tool, std::string path, std::chrono::milliseconds limit);
  bool run(const std::string& flag);

  ToolPtr tool_ = nullptr;
  std::string path_;
  bool ok_ = false;
  bool baseline_ = false;
  bool baselineDone_ = false;
  std::chrono::milliseconds limit_{5000};
};

FlagProbe NewFlagProbe(ToolPtr tool);
// A probe for a given executable path and time limit (tests).
FlagProbe newFlagProbeForTesting(ToolPtr tool, std::string path, std::chrono::milliseconds limit);

}  // namespace tollvane::tools
