#include "cli/cmd/use/launch_models.h"

#include <algorithm>
#include <set>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/credentiallock/relay_key_locked.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/strutil.h"
#include "sdk/api/client.h"
#include "sdk/api/relay_key.h"

namespace tollvane::cmd {

namespace {

const std::set<std::string>& chatTypes() {
  static const std::set<std::string> s{"openai", "openai-response", "openai-response-compact", "anthropic", "gemini"};
  return s;
}
const std::set<std::string>& nonChatTypes() {
  static const std::set<std::string> s{"audio-speech", "embeddings", "image-generation", "jina-rerank", "openai-video"};
  return s;
}

// An absent endpoint-type list means a model that serves every type; a given
// empty list is no chat model at all.
bool typesAbsent(const api::RelayModel& m) { return m.endpointTypesAbsent(); }

bool serves(const api::RelayModel& m, std::string_view type) {
  if (typesAbsent(m)) return true;
  const std::string want = base::toLowerASCII(type);
  return std::any_of(m.SupportedEndpointTypes.begin(), m.SupportedEndpointTypes.end(),
                     [&](const std::string& t) { return base::toLowerASCII(t) == want; });
}

}  // namespace

bool chatCapable(const std::vector<std::string>& types, bool absent) {
  if (absent) return true;
  bool chat = false;
  for (const auto& t : types) {
    const std::string l = base::toLowerASCII(t);
    if (nonChatTypes().count(l)) return false;
    if (chatTypes().count(l)) chat = true;
  }
  return chat;
}

bool chatCapable(const api::RelayModel& m) { return chatCapable(m.SupportedEndpointTypes, typesAbsent(m)); }

bool catalogSupportsToolEndpoint(const Catalog& catalog, const tools::Tool& tool) {
  for (const auto& m : catalog) {
    if (!chatCapable(m)) continue;
    if (serves(m, tool.RequiredEndpoint)) return true;
    if (!tool.AlternativeEndpoint.empty() && serves(m, tool.AlternativeEndpoint)) return true;
  }
  return false;
}

bool modelUnavailableForTool(const tools::Tool* tool, std::string_view modelID) {
  if (tool == nullptr || tool->ServesClaudeModels) return false;
  const std::string id = base::toLowerASCII(base::trimSpaceASCII(modelID));
  for (const auto& field : tools::splitFields(id, "/:")) {
    for (const auto& part : tools::splitString(field, '.')) {
      if (part == "claude" || part.starts_with("claude-")) return true;
    }
  }
  return false;
}

std::vector<tools::Model> launchModelsForTool(const tools::Tool& tool, const Catalog& catalog,
                                              const std::string& preferredID) {
  const std::string& required = tool.RequiredEndpoint;
  const std::string& alt = tool.AlternativeEndpoint;
  std::vector<tools::Model> out;
  std::set<std::string> seen;
  for (const auto& m : catalog) {
    if (!chatCapable(m)) continue;
    if (!required.empty() && !serves(m, required) && !(!alt.empty() && serves(m, alt))) continue;
    std::string id = cliout::Sanitize(m.ID);
    if (id.empty() || modelUnavailableForTool(&tool, id) || !seen.insert(id).second) continue;
    tools::Model lm;
    lm.ID = id;
    lm.OwnedBy = m.OwnedBy;
    // Only absent or non-empty lists get here (a given empty list is no chat
    // model), so an empty launch-model list reads as absent further on.
    lm.SupportedEndpointTypes = m.SupportedEndpointTypes;
    lm.ContextWindow = m.ContextWindow;
    lm.MaxOutput = m.MaxOutput;
    lm.SupportsThinking = m.SupportsThinking;
    out.push_back(std::move(lm));
  }
  sortLaunchModels(tool, out, preferredID);
  return out;
}

void sortLaunchModels(const tools::Tool& tool, std::vector<tools::Model>& models, const std::string& preferredID) {
  const std::string& prefix = tool.ModelFamilyPrefix;
  auto rank = [&](const tools::Model& m) {
    if (!preferredID.empty() && m.ID == preferredID) return 0;
    if (!prefix.empty() && base::toLowerASCII(m.ID).starts_with(prefix)) return 1;
    return 2;
  };
  std::stable_sort(models.begin(), models.end(), [&](const tools::Model& a, const tools::Model& b) {
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    return a.ID < b.ID;
  });
}

std::vector<std::string> chatModels(const Catalog& catalog, std::string_view endpointType) {
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const auto& m : catalog) {
    if (!chatCapable(m)) continue;
    if (!endpointType.empty() && !serves(m, endpointType)) continue;
    std::string id = cliout::Sanitize(m.ID);
    if (id.empty() || !seen.insert(id).second) continue;
    ids.push_back(std::move(id));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::string> chatModelsForTool(const Catalog& catalog, const tools::Tool* tool) {
  if (tool == nullptr) return chatModels(catalog, "");
  std::vector<std::string> out;
  if (!tool->AlternativeEndpoint.empty()) {
    std::set<std::string> seen;
    for (const auto& type : {tool->RequiredEndpoint, tool->AlternativeEndpoint}) {
      for (auto& id : chatModels(catalog, type)) {
        if (!modelUnavailableForTool(tool, id) && seen.insert(id).second) out.push_back(id);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  for (auto& id : chatModels(catalog, tool->RequiredEndpoint)) {
    if (!modelUnavailableForTool(tool, id)) out.push_back(id);
  }
  return out;
}

std::vector<toolModelChoice> modelPickerChoicesForTool(const Catalog& catalog, const tools::Tool& tool) {
  std::vector<toolModelChoice> choices;
  std::set<std::string> listed;
  for (auto& id : chatModelsForTool(catalog, &tool)) {
    listed.insert(id);
    choices.push_back({id, false});
  }
  for (auto& id : chatModels(catalog, "")) {
    if (modelUnavailableForTool(&tool, id) && listed.insert(id).second) choices.push_back({id, true});
  }
  std::sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return choices;
}

base::Result<std::string> pickManagedModelForTool(app::Context& ctx, const tools::Tool& tool, const Catalog& catalog,
                                                  const std::string& defaultID) {
  auto choices = modelPickerChoicesForTool(catalog, tool);
  if (choices.empty()) return base::Error::New(i18n::Tf("use.no_selectable_models", {tool.ExecName}));
  std::vector<std::string> rows;
  std::vector<bool> disabled;
  int pre = 0;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    rows.push_back(choices[i].id);
    disabled.push_back(choices[i].unavailable);
    if (choices[i].id == defaultID) pre = static_cast<int>(i);
  }
  auto picked = ctx.prompter.pickWithDisabled(i18n::Tf("use.model_picker", {tool.ExecName}), rows, disabled, pre);
  if (!picked) return picked.error();
  return rows[static_cast<std::size_t>(*picked)];
}

std::string preferredToolModel(const config::Store& store, const tools::Tool& tool,
                               const std::vector<std::string>& ids) {
  if (tool.lastModelFn) {
    std::string last = tool.lastModelFn(store);
    if (!last.empty() && base::contains(ids, last)) return last;
  }
  return ids.empty() ? std::string() : ids.front();
}

base::Error resolveToolModelFromCatalog(app::Context& ctx, const tools::Tool& tool, const Catalog& catalog,
                                        const base::Error& catalogErr, const std::string& explicitModel,
                                        bool interactive) {
  if (tool.ModelEnv.empty()) return {};
  const auto ids = [&] { return chatModelsForTool(catalog, &tool); };
  if (!explicitModel.empty()) {
    if (catalogErr) return base::errorf("validate model %s for %s: %w", {explicitModel, tool.ExecName, catalogErr});
    if (base::contains(ids(), explicitModel)) {
      ctx.env.set(tool.ModelEnv, explicitModel);
      return {};
    }
    return base::errorf("model %q is not available through the %s endpoint for this relay key/group",
                        {explicitModel, tool.RequiredEndpoint});
  }
  const std::string current = ctx.env.trimmed(tool.ModelEnv);
  if (current.empty()) {
    if (catalogErr) {
      return base::errorf(
          "could not resolve a model for %s from the live catalog (%w); pass --model <id> to select one explicitly",
          {tool.ExecName, catalogErr});
    }
    auto list = ids();
    if (interactive) {
      auto picked =
          pickManagedModelForTool(ctx, tool, catalog, list.empty() ? "" : preferredToolModel(ctx.config, tool, list));
      if (!picked) return picked.error();
      ctx.env.set(tool.ModelEnv, *picked);
      return {};
    }
    if (list.empty()) {
      return base::errorf(
          "no chat-capable models are reachable for %s with this key/group; add a compatible channel or pass --model "
          "<id>",
          {tool.ExecName});
    }
    ctx.env.set(tool.ModelEnv, preferredToolModel(ctx.config, tool, list));
    return {};
  }
  if (catalogErr) return base::errorf("validate %s=%s for %s: %w", {tool.ModelEnv, current, tool.ExecName, catalogErr});
  if (!base::contains(ids(), current)) {
    return base::errorf("%s=%q is not available for this relay key/group", {tool.ModelEnv, current});
  }
  return {};
}

bool nativeClaudeAlias(std::string_view value) {
  for (const auto& field : tools::splitFields(base::toLowerASCII(value), "/:")) {
    std::string_view f = base::trimSpaceASCII(field);
    if (f == "opus" || f == "haiku" || f == "sonnet") return true;
  }
  return false;
}

bool nativeModelUnavailable(const tools::Tool& tool, std::string_view value) {
  for (const auto& piece : tools::splitString(value, ',')) {
    std::string_view p = base::trimSpaceASCII(piece);
    if (modelUnavailableForTool(&tool, p) || nativeClaudeAlias(p)) return true;
  }
  return false;
}

namespace {

// Whether `flag` chooses a model of the tool.
bool isModelFlag(const tools::Tool& tool, const std::string& flag) {
  return flag == "--model" || flag == "--model-id" || flag == "--model-name" || base::contains(tool.ModelFlags, flag) ||
         (tool.ShortModelFlag && flag == "-m");
}

}  // namespace

std::string nativeUnavailableModelArgument(const tools::Tool& tool, const std::vector<std::string>& args) {
  if (tool.ServesClaudeModels) return "";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto eq = a.find('=');
    std::string flag = a.substr(0, eq);
    auto valueOf = [&]() -> std::string {
      if (eq != std::string::npos) return a.substr(eq + 1);
      return i + 1 < args.size() ? args[i + 1] : std::string();
    };
    if (!tool.ProviderFlag.empty() && flag == tool.ProviderFlag) {
      if (base::toLowerASCII(base::trimSpaceASCII(valueOf())) == "anthropic") return "anthropic/*";
      continue;
    }
    std::string value;
    if (isModelFlag(tool, flag)) {
      value = valueOf();
    } else if (tool.ShortModelFlag && a.size() > 2 && a.starts_with("-m")) {
      flag = "-m";  // the attached form
      value = a.substr(2);
    } else {
      continue;
    }
    const bool launchOnly = tool.ModelFromLaunchOnly || base::contains(tool.LaunchModelFlags, flag);
    if (launchOnly && !value.empty()) return value;
    if (nativeModelUnavailable(tool, value)) return value;
  }
  return "";
}

std::string dashboardURL(std::string_view apiBase) { return api::WebOriginFromBase(apiBase); }

void invalidateCachedKeyOnReject(app::Context& ctx, const std::string& usedKey, const std::string& group) {
  if (!group.empty()) return;
  auto release = credentiallock::acquireCredentialLock(
      ctx.config, credentiallock::waitingNotice([&ctx](std::string_view line) { ctx.err << line << "\n"; }), ctx.stop);
  if (!release) {
    ctx.err << "warning: could not lock credentials.json: " << release.error().message() << "\n";
    return;
  }
  auto stored = ctx.config.Load();
  if (stored && stored->RelayKey == usedKey) {
    if (auto err = api::InvalidateCachedRelayKey(ctx.config, &*stored)) {
      ctx.err << "warning: could not clear the rejected relay key from credentials.json: " << err.message() << "\n";
    }
  }
  (*release)();
}

base::Error relayKeyRejectedErr(std::string_view execName, std::string_view apiBase) {
  return base::errorf(
      "Tollvane rejected the relay API key — not launching %s, it would just\nloop on 401. The key is invalid, "
      "expired, disabled, or out of quota.\n  check:    tollvane auth status\n  top up:   %s\n  refresh:  "
      "tollvane auth login",
      {execName, dashboardURL(apiBase) + "/wallet"});
}

}  // namespace tollvane::cmd
