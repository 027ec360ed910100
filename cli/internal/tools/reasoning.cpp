/*
 * Answers which reasoning levels a tool offers for a model, and which level is stored or chosen.
 * ReasoningLevels picks a function from a table by the tool's name; that function either reads the
 * probe's metadata or derives the list from the model itself. Nothing here reports an error:
 * missing or malformed data gives an empty list or string, which a caller cannot tell from no
 * choice.
 */
#include "cli/internal/tools/reasoning.h"

#include <functional>
#include <map>

#include "base/fs.h"
#include "base/json.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "cli/internal/tools/toml_read.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

namespace {

using LevelFn = std::function<ReasoningLevelList(const Model&, const LaunchEnv&)>;

// Built once, on the first call. The keys must match Tool::Name exactly; a tool without an entry
// offers no levels.
const std::map<std::string, LevelFn>& levelTable() {
  static const std::map<std::string, LevelFn> table = {
      {"codex", [](const Model& m, const LaunchEnv& e) { return codexReasoningLevels(m.ID, e); }},
      {"pi", [](const Model& m, const LaunchEnv&) { return piReasoningLevels(m); }},
  };
  return table;
}

}  // namespace

ReasoningLevelList codexReasoningLevels(const std::string& modelID, const LaunchEnv& launchEnv) {
  auto raw = launchEnv.probes().codexModelMetadata();
  if (!raw.ok()) return {};
  auto doc = nlohmann::json::parse(*raw, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {};
  auto models = doc.find("models");
  if (models == doc.end() || !models->is_array()) return {};
  for (const auto& entry : *models) {
    if (!entry.is_object()) continue;
    auto slug = entry.find("slug");
    // The slug must match the model ID exactly, and the first match settles the answer, even if
    // its levels turn out unusable.
    if (slug == entry.end() || !slug->is_string() || slug->get<std::string>() != modelID) continue;
    ReasoningLevelList out;
    if (auto levels = entry.find("supported_reasoning_levels"); levels != entry.end() && levels->is_array()) {
      // Unusable items are skipped one by one: efforts " low ", "" and 3 leave just "low". The
      // metadata's order is kept.
      for (const auto& lvl : *levels) {
        if (!lvl.is_object()) continue;
        auto effort = lvl.find("effort");
        if (effort == lvl.end() || !effort->is_string()) continue;
        std::string e(base::trimSpaceASCII(effort->get<std::string>()));
        if (!e.empty()) out.levels.push_back(e);
      }
    }
    // A default is reported only beside at least one level. It is not compared with the list, so
    // it may name a level that is not in it.
    if (out.levels.empty()) return {};
    if (auto def = entry.find("default_reasoning_level"); def != entry.end() && def->is_string()) {
      out.defaultLevel = std::string(base::trimSpaceASCII(def->get<std::string>()));
    }
    return out;
  }
  return {};
}

// The model carries just a yes or no for thinking, so the list and its default are fixed.
ReasoningLevelList piReasoningLevels(const Model& model) {
  if (!model.SupportsThinking) return {};
  return {{"off", "minimal", "low", "medium", "high"}, "medium"};
}

ReasoningLevelList ReasoningLevels(ToolPtr tool, const Model& model, const LaunchEnv& launchEnv) {
  if (!tool || base::trimSpaceASCII(model.ID).empty()) return {};
  auto it = levelTable().find(tool->Name);
  if (it == levelTable().end()) return {};
  return it->second(model, launchEnv);
}

std::string PersistedReasoningLevel(ToolPtr tool, const config::Store& store) {
  if (!tool || tool->Name != "codex") return "";
  auto home = persistentCodexHome(store);
  if (!home.ok()) return "";
  auto text = base::readFile(*home / "config.toml");
  if (!text.ok()) return "";
  auto tbl = parseTOML(*text);
  if (!tbl) return "";
  std::optional<std::string> v = (*tbl)["model_reasoning_effort"].value<std::string>();
  if (!v) return "";
  return std::string(base::trimSpaceASCII(*v));
}

std::string selectedReasoningLevel(const LaunchEnv& launchEnv) { return launchEnv.trimmed(kReasoningLevelEnv); }

}  // namespace tollvane::tools
