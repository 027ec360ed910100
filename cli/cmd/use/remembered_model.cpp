#include "cli/cmd/use/remembered_model.h"

#include <algorithm>
#include <functional>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/app/launch_env.h"
#include "cli/cmd/use/preferences.h"
#include "cli/cmd/use/use_args.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/reasoning.h"

namespace tollvane::cmd {

namespace {

// Makes the change in the record and in settings.json (read afresh under the
// settings lock, so that launches running at the same time keep each other's
// choices); a failure only warns, the change stays in the record.
void persistOrWarn(app::Context& ctx, config::Settings& settings, const std::function<void(config::Settings&)>& change,
                   const char* what, const std::string& tool) {
  change(settings);
  if (auto saved = ctx.config.UpdateSettings(change); !saved) {
    ctx.out << base::goSprintf(what, {tool, saved.error()}) << "\n";
  }
}

}  // namespace

void persistToolModel(app::Context& ctx, config::Settings& settings, const std::string& tool,
                      const std::string& model) {
  if (settings.ToolModel(tool) == model) return;
  persistOrWarn(
      ctx, settings, [&](config::Settings& s) { s.SetToolModel(tool, model); },
      "could not save the %s model selection (%v); it will be asked again next launch", tool);
}

void persistToolReasoningLevel(app::Context& ctx, config::Settings& settings, const std::string& tool,
                               const std::string& level) {
  if (settings.ToolReasoningLevel(tool) == level) return;
  persistOrWarn(
      ctx, settings, [&](config::Settings& s) { s.SetToolReasoningLevel(tool, level); },
      "could not save the %s reasoning level (%v); it will be asked again next launch", tool);
}

base::Result<std::string> resolveRememberedModelWithPersistence(app::Context& ctx, const tools::Tool& tool,
                                                                config::Settings& settings, const Catalog& catalog,
                                                                const std::string& explicitModel, bool pickRequested,
                                                                bool interactive, bool persist) {
  std::vector<std::string> ids;
  for (auto& m : launchModelsForTool(tool, catalog, "")) ids.push_back(m.ID);
  const bool keeps = tool.KeepsRememberedModel;

  if (!explicitModel.empty()) {
    if (modelUnavailableForTool(&tool, explicitModel)) {
      return base::errorf("model %q is unavailable to %s", {explicitModel, tool.ExecName});
    }
    if (!catalog.empty() && !base::contains(ids, explicitModel)) {
      return base::errorf(
          "model %q is not available to %s with this relay key/group — run `tollvane use %s --model` to choose from "
          "the live list",
          {explicitModel, tool.ExecName, tool.ExecName});
    }
    if (persist) persistToolModel(ctx, settings, tool.Name, explicitModel);
    return explicitModel;
  }

  std::string remembered = settings.ToolModel(tool.Name);
  if (!remembered.empty() && modelUnavailableForTool(&tool, remembered)) {
    if (persist) persistToolModel(ctx, settings, tool.Name, "");
    remembered.clear();
  }
  if (!remembered.empty() && !catalog.empty() && !base::contains(ids, remembered)) {
    if (!keeps && persist) persistToolModel(ctx, settings, tool.Name, "");
    remembered.clear();
  }
  if (!remembered.empty() && !pickRequested) {
    if (!interactive || keeps) return remembered;
  }
  if (interactive) {
    if (keeps && ids.empty()) return remembered;
    auto picked = pickManagedModelForTool(ctx, tool, catalog, remembered);
    if (!picked) {
      if (keeps) return remembered;
      return picked.error();
    }
    if (persist) persistToolModel(ctx, settings, tool.Name, *picked);
    return *picked;
  }
  if (keeps) return remembered;
  if (catalog.empty() || !ids.empty()) return remembered;
  return base::Error::New(i18n::Tf("use.no_selectable_models", {tool.ExecName}));
}

std::vector<std::string> managedBootModelArgs(const tools::Tool* tool, const std::vector<std::string>& args,
                                              const std::string& modelID) {
  if (tool == nullptr || modelID.empty() || tool->BootModelFlag.empty()) return args;
  if (tool->OwnModelFlagWins && (isHelpOrVersionRun(args) || argsHoldFlag(args, tool->BootModelFlag))) return args;
  std::vector<std::string> out{tool->BootModelFlag, modelID};
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

std::string launchedModelID(const app::Environment& env, const tools::Tool& tool, const std::string& modelID) {
  if (!tool.ModelEnv.empty()) return env.trimmed(tool.ModelEnv);
  return modelID;
}

bool launchModelByID(const tools::Tool& tool, const Catalog& catalog, const std::string& id, tools::Model& out) {
  if (id.empty()) return false;
  for (auto& m : launchModelsForTool(tool, catalog, "")) {
    if (m.ID == id) {
      out = m;
      return true;
    }
  }
  return false;
}

base::Error resolveReasoningLevel(app::Context& ctx, const tools::Tool& tool, config::Settings& settings,
                                  const Catalog& catalog, const std::string& launchedID, bool interactive,
                                  bool regularRun) {
  ctx.env.unset(tools::kReasoningLevelEnv);
  if (!regularRun || !tool.AsksReasoningLevel) return {};
  tools::Model model;
  if (!launchModelByID(tool, catalog, launchedID, model)) return {};
  auto list = tools::ReasoningLevels(&tool, model, app::toolLaunchEnv(ctx));
  if (list.levels.empty()) return {};
  const std::string remembered = settings.ToolReasoningLevel(tool.Name);
  const bool stale = !remembered.empty() && !base::contains(list.levels, remembered);
  if (interactive) {
    int pre = 0;
    for (const std::string& cand :
         {stale ? std::string() : remembered, tools::PersistedReasoningLevel(&tool, ctx.config), list.defaultLevel}) {
      auto it = std::find(list.levels.begin(), list.levels.end(), cand);
      if (!cand.empty() && it != list.levels.end()) {
        pre = static_cast<int>(it - list.levels.begin());
        break;
      }
    }
    auto picked = ctx.prompter.pick(i18n::Tf("use.reasoning_picker", {tool.ExecName, model.ID}), list.levels, pre);
    if (!picked) return picked.error();
    const std::string level = list.levels[static_cast<std::size_t>(*picked)];
    persistToolReasoningLevel(ctx, settings, tool.Name, level);
    ctx.env.set(tools::kReasoningLevelEnv, level);
    return {};
  }
  if (stale) {
    persistToolReasoningLevel(ctx, settings, tool.Name, "");
    return {};
  }
  if (!remembered.empty()) ctx.env.set(tools::kReasoningLevelEnv, remembered);
  return {};
}

}  // namespace tollvane::cmd
