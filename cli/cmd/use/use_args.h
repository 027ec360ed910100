// The words of `tollvane use`: whether they ask for help, the fixed help
// text, and the parsed request (tool, routing group, model, sanitizer and
// transparent switches, the tool's own words after "--").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tollvane::cmd {

struct useArgs {
  std::string tool;
  std::string group;
  bool pickGroup = false;
  bool sanitize = false;
  std::optional<bool> transparent;
  std::string model;
  bool pickModel = false;
  std::vector<std::string> toolArgs;
};

// True for "--help"/"-h" before "--", or "help" before any positional word.
bool wantsUseHelp(const std::vector<std::string>& words);

// The fixed English help text (without the final newline).
std::string_view useHelpText();

// "1", "t", "T", "TRUE", "true", "True" / "0", "f", "F", "FALSE", "false",
// "False"; anything else is no truth value.
std::optional<bool> parseTruthValue(std::string_view text);

base::Result<useArgs> parseUseArgsWithTransparent(const std::vector<std::string>& words);
base::Result<useArgs> parseUseArgs(const std::vector<std::string>& words);

// Whether the first word is one of "-h", "-v", "help", "--help", "version",
// "--version": the tool's own help or version output.
bool isHelpOrVersionRun(const std::vector<std::string>& toolArgs);

}  // namespace tollvane::cmd
