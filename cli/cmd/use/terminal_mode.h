// Terminal mode of a launch ("native" or "tmux", asked once and kept in
// settings.json) and the re-entry form in which a relaunched `use` gets its
// words through the environment.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/app/context.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

inline constexpr const char* kTmuxReentryFlag = "--tollvane-tmux-reentry";

base::Result<std::vector<std::string>> consumeTmuxUseArgs(app::Environment& env, const std::vector<std::string>& args);
base::Result<std::vector<std::string>> decodeTmuxUseArgs(const std::string& payload);

base::Error maybeRelaunchUseInTerminal(app::Context& ctx, const std::vector<std::string>& args);

using TerminalModePicker = std::function<base::Result<std::string>()>;
using SettingsSaver = std::function<base::Error(const config::Settings&)>;
base::Result<std::string> resolveTerminalMode(config::Settings& settings, const TerminalModePicker& pick,
                                              const SettingsSaver& save);

struct TerminalModeOptions {
  std::vector<std::string> labels;
  std::vector<std::string> values;
  std::vector<bool> unavailable;
};
TerminalModeOptions terminalModePickerOptions(bool tmuxAvailable);
base::Result<std::string> pickTerminalMode(app::Context& ctx);
base::Error applyTerminalMode(const std::string& mode, const std::vector<std::string>& args);

}  // namespace tollvane::cmd
