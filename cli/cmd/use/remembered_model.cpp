#include "cli/cmd/use/remembered_model.h"

#include <algorithm>
#include <functional>

#include "base/gofmt.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "cli/cmd/use/use_args.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/cliprompt/picker.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/reasoning.h"

namespace tollvane::cmd {

namespace {

// Makes the change in the record and in settings.json (read afresh under the
// settings lock, so that launches running at the same time keep each other's
// choices); a failure only warns, the change stays in the record.
void persistOrWarn(config::Settings& settings, const std::function<void(config::Settings&)>& change, const char* what,
                   const std::string& tool) {
  change(settings);
  if (auto saved = config::UpdateSettings(change); !saved) {
    cliout::Out() << base::goSprintf(what, {tool, saved.error()}) << "\n";
  }
}

}  // namespace

void persistToolModel(config::Settings& settings, const std::string& tool, const std::string& model) {
  if (settings.ToolModel(tool) == model) return;
  persistOrWarn(
      settings, [&](config::Settings& s) { s.SetToolModel(tool, model); },
      "could not save the %s model selection (%v); it will be asked again next launch", tool);
}

void persistToolReasoningLevel(config::Settings& settings, const std::string& tool, const std::string& level) {
  if (settings.ToolReasoningLevel(tool) == level) return;
  persistOrWarn(
      settings, [&](config::Settings& s) { s.SetToolReasoningLevel(tool, level); },
      "could not save the %s reasoning level (%v); it will be asked again next launch", tool);
}

base::Result<std::string> resolveRememberedModelWithPersistence(const tools::Tool& tool, config::Settings& settings,
                                                                const Catalog& catalog,
                                                                const std::string& explicitModel, bool pickRequested,
                                                                bool interactive, bool persist) {
  std::vector<std::string> ids;
  for (auto& m : launchModelsForTool(tool, catalog, "")) ids.push_back(m.ID);
  const bool isClaude = tool.Name == "claude";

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
    if (persist) persistToolModel(settings, tool.Name, explicitModel);
    return explicitModel;
  }

  std::string remembered = settings.ToolModel(tool.Name);
  if (!remembered.empty() && modelUnavailableForTool(&tool, remembered)) {
    if (persist) persistToolModel(settings, tool.Name, "");
    remembered.clear();
  }
  if (!remembered.empty() && !catalog.empty() && !base::contains(ids, remembered)) {
    if (!isClaude && persist) persistToolModel(settings, tool.Name, "");
    remembered.clear();
  }
  if (!remembered.empty() && !pickRequested) {
    if (!interactive || isClaude) return remembered;
  }
  if (interactive) {
    if (isClaude && ids.empty()) return remembered;
    auto picked = pickManagedModelForTool(tool, catalog, remembered);
    if (!picked) {
      if (isClaude) return remembered;
      return picked.error();
    }
    if (persist) persistToolModel(settings, tool.Name, *picked);
    return *picked;
  }
  if (isClaude) return remembered;
  if (catalog.empty() || !ids.empty()) return remembered;
  return base::Error::New(i18n::Tf("use.no_selectable_models", {tool.ExecName}));
}

std::vector<std::string> managedBootModelArgs(const tools::Tool* tool, const std::vector<std::string>& args,
                                              const std::string& modelID) {
  if (tool == nullptr || modelID.empty()) return args;
  if (tool->Name == "claude") {
    if (isHelpOrVersionRun(args)) return args;
    for (const auto& a : args) {
      if (a == "--model" || a.rfind("--model=", 0) == 0) return args;
    }
  } else if (tool->Name != "grok") {
    return args;
  }
  std::vector<std::string> out{"--model", modelID};
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

std::string launchedModelID(const tools::Tool& tool, const std::string& modelID) {
  if (!tool.ModelEnv.empty()) return std::string(base::trimSpaceASCII(platform::getenv(tool.ModelEnv).value_or("")));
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

base::Error resolveReasoningLevel(const tools::Tool& tool, config::Settings& settings, const Catalog& catalog,
                                  const std::string& launchedID, bool interactive, bool regularRun) {
  platform::unsetenv(tools::kReasoningLevelEnv);
  if (!regularRun || (tool.Name != "codex" && tool.Name != "pi")) return {};
  tools::Model model;
  if (!launchModelByID(tool, catalog, launchedID, model)) return {};
  auto list = tools::ReasoningLevels(&tool, model);
  if (list.levels.empty()) return {};
  const std::string remembered = settings.ToolReasoningLevel(tool.Name);
  const bool stale = !remembered.empty() && !base::contains(list.levels, remembered);
  if (interactive) {
    int pre = 0;
    for (const std::string& cand :
         {stale ? std::string() : remembered, tools::PersistedReasoningLevel(&tool), list.defaultLevel}) {
      auto it = std::find(list.levels.begin(), list.levels.end(), cand);
      if (!cand.empty() && it != list.levels.end()) {
        pre = static_cast<int>(it - list.levels.begin());
        break;
      }
    }
    auto picked = cliprompt::PickWithSelected(i18n::Tf("use.reasoning_picker", {tool.ExecName, model.ID}),
                                              list.levels, pre);
    if (!picked) return picked.error();
    const std::string level = list.levels[static_cast<std::size_t>(*picked)];
    persistToolReasoningLevel(settings, tool.Name, level);
    platform::setenv(tools::kReasoningLevelEnv, level);
    return {};
  }
  if (stale) {
    persistToolReasoningLevel(settings, tool.Name, "");
    return {};
  }
  if (!remembered.empty()) platform::setenv(tools::kReasoningLevelEnv, remembered);
  return {};
}

}  // namespace tollvane::cmd
