// The model that claude, codex, opencode and grok launch with, remembered per
// tool in settings.json, and the reasoning level of codex and pi, handed to
// the preparation in TOLLVANE_REASONING_LEVEL.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd/use/launch_models.h"
#include "cli/internal/tools/tool.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

base::Result<std::string> resolveRememberedModelWithPersistence(app::Context& ctx, const tools::Tool& tool,
                                                                config::Settings& settings, const Catalog& catalog,
                                                                const std::string& explicitModel, bool pickRequested,
                                                                bool interactive, bool persist);

std::vector<std::string> managedBootModelArgs(const tools::Tool* tool, const std::vector<std::string>& args,
                                              const std::string& modelID);

// The model a tool with a model variable launches with is that variable's.
std::string launchedModelID(const app::Environment& env, const tools::Tool& tool, const std::string& modelID);

base::Error resolveReasoningLevel(app::Context& ctx, const tools::Tool& tool, config::Settings& settings,
                                  const Catalog& catalog, const std::string& launchedID, bool interactive,
                                  bool regularRun);

bool launchModelByID(const tools::Tool& tool, const Catalog& catalog, const std::string& id, tools::Model& out);

// A failed save only warns on standard output.
void persistToolModel(app::Context& ctx, config::Settings& settings, const std::string& tool, const std::string& model);
void persistToolReasoningLevel(app::Context& ctx, config::Settings& settings, const std::string& tool,
                               const std::string& level);

}  // namespace tollvane::cmd
