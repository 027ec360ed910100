// Which of the relay's models a tool may launch with: chat capability,
// endpoint types, the rule that Claude models serve Claude Code only, the
// launch order, the model picker, the model variable of tools that take their
// model from the environment, model options given straight to a tool, and a
// relay key that the relay rejects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/app/context.h"
#include "cli/internal/tools/tool.h"
#include "sdk/api/account.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

using Catalog = std::vector<api::RelayModel>;

struct toolModelChoice {
  std::string id;
  bool unavailable = false;
};

// An entry's endpoint types; `absent` when the catalogue gave none.
bool chatCapable(const std::vector<std::string>& types, bool absent);
bool chatCapable(const api::RelayModel& m);

bool catalogSupportsToolEndpoint(const Catalog& catalog, const tools::Tool& tool);

std::vector<tools::Model> launchModelsForTool(const tools::Tool& tool, const Catalog& catalog,
                                              const std::string& preferredID);
void sortLaunchModels(const tools::Tool& tool, std::vector<tools::Model>& models, const std::string& preferredID);

std::vector<std::string> chatModels(const Catalog& catalog, std::string_view endpointType);
// `tool` may be null.
std::vector<std::string> chatModelsForTool(const Catalog& catalog, const tools::Tool* tool);

// Claude models serve Claude Code only. `tool` may be null.
bool modelUnavailableForTool(const tools::Tool* tool, std::string_view modelID);

std::vector<toolModelChoice> modelPickerChoicesForTool(const Catalog& catalog, const tools::Tool& tool);
base::Result<std::string> pickManagedModelForTool(app::Context& ctx, const tools::Tool& tool, const Catalog& catalog,
                                                  const std::string& defaultID);

// Sets the tool's model variable (ModelEnv) in the environment.
base::Error resolveToolModelFromCatalog(app::Context& ctx, const tools::Tool& tool, const Catalog& catalog,
                                        const base::Error& catalogErr, const std::string& explicitModel,
                                        bool interactive);

std::string preferredToolModel(const config::Store& store, const tools::Tool& tool,
                               const std::vector<std::string>& ids);

std::string nativeUnavailableModelArgument(const tools::Tool& tool, const std::vector<std::string>& args);
bool nativeModelUnavailable(const tools::Tool& tool, std::string_view value);
bool nativeClaudeAlias(std::string_view value);

// The web dashboard for the API base (the regional base gives the global one).
std::string dashboardURL(std::string_view apiBase);

// Warnings go to standard error.
void invalidateCachedKeyOnReject(app::Context& ctx, const std::string& usedKey, const std::string& group);
base::Error relayKeyRejectedErr(std::string_view execName, std::string_view apiBase);

}  // namespace tollvane::cmd
