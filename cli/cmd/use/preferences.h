// Launch preferences asked once on an interactive terminal and saved in
// settings.json (Codex hook trust, dangerous mode), how they change a relayed
// launch, and the launch of the native tools that bypass the relay.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/app/context.h"
#include "cli/internal/tools/probe.h"
#include "cli/internal/tools/tool.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

using PreferenceAsk = std::function<base::Result<bool>()>;
using PreferenceSave = std::function<base::Error(bool)>;

base::Result<bool> resolveLaunchPreference(std::optional<bool> saved, bool interactive, const PreferenceAsk& ask,
                                           const PreferenceSave& save);

bool toolAllowsAutomaticYolo(const tools::Tool& tool, const std::vector<std::string>& args);

// Whether some argument equals the flag or begins with flag + "=".
bool argsHoldFlag(const std::vector<std::string>& args, const std::string& flag);

// The questions (default no: enabling either must be an explicit choice) and
// the saves into the loaded settings.
base::Result<bool> askHookTrust(app::Context& ctx);
base::Result<bool> askDangerousMode(app::Context& ctx, const tools::Tool& tool);

// Accepts(flag) of the tool's flag probe; replaceable in tests.
using FlagAccepts = std::function<bool(const std::string&)>;

// The three preference steps of a relayed launch, in their order; changes
// `args` and `overlay`. A failed question or save is returned.
base::Error applyLaunchPreferences(app::Context& ctx, const tools::Tool& tool, config::Settings& settings,
                                   bool interactive, const FlagAccepts& accepts, std::vector<std::string>& args,
                                   tools::EnvMap& overlay);

base::Error launchNativeTool(app::Context& ctx, const tools::Tool& tool, std::vector<std::string> args);
base::Result<tools::EnvMap> nativeLaunchEnv(const tools::Tool& tool);
std::string nativeLaunchNotice(const tools::Tool& tool);

}  // namespace tollvane::cmd
