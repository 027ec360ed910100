#include "cli/cmd/use/use.h"

#include <iostream>

#include "base/gofmt.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "cli/internal/credentiallock/relay_key_locked.h"
#include "cli/cmd/use/claude_aids.h"
#include "cli/cmd/use/launch_log.h"
#include "cli/cmd/use/launch_models.h"
#include "cli/cmd/use/model_catalog.h"
#include "cli/cmd/use/picker_install.h"
#include "cli/cmd/use/preferences.h"
#include "cli/cmd/use/relay_group.h"
#include "cli/cmd/use/remembered_model.h"
#include "cli/cmd/use/terminal_mode.h"
#include "cli/cmd/use/tool_args.h"
#include "cli/cmd/use/use_args.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/exec.h"
#include "cli/internal/tools/probe.h"
#include "cli/internal/tools/tmux.h"
#include "cli/internal/tools/writers.h"
#include "sdk/api/client.h"
#include "sdk/api/relay_key.h"

namespace tollvane::cmd {

namespace {

// Steps registered while the launch goes on, run last-first when `use`
// returns (they never run once the tool has started: the process ends then).
class Deferred {
 public:
  ~Deferred() {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
      if (*it) (*it)();
    }
  }
  void add(std::function<void()> f) { steps_.push_back(std::move(f)); }

 private:
  std::vector<std::function<void()>> steps_;
};

std::string noProxyValue() {
  std::string v = "127.0.0.1,localhost";
  std::string current(base::trimSpaceASCII(platform::getenv("NO_PROXY").value_or("")));
  if (current.empty()) current = std::string(base::trimSpaceASCII(platform::getenv("no_proxy").value_or("")));
  if (!current.empty()) v += "," + current;
  return v;
}

base::Error relayKeyError(const base::Error& err, const std::string& group, const std::string& apiBase) {
  if (base::is(err, api::ErrNoEnabledRelayKeyInGroup)) {
    return base::errorf(
        "no enabled relay API key in group %q on your account. Create an\nAPI key assigned to that group in the "
        "Tollvane dashboard (%s),\nthen run 'tollvane auth login' again — or drop --group/--channel to use\nthe "
        "default key.",
        {group, dashboardURL(apiBase)});
  }
  if (base::is(err, api::ErrNoEnabledRelayKey)) {
    return base::Error::New(i18n::Tf("use.no_relay_key_long", {dashboardURL(apiBase)}));
  }
  if (api::IsUnauthorized(err)) return sessionExpiredError();
  return err;
}

// Inserts the picked tool name before the first "--" (at the end without one).
void insertToolName(std::vector<std::string>& args, const std::string& name) {
  auto it = std::find(args.begin(), args.end(), "--");
  args.insert(it, name);
}

}  // namespace

std::function<void()> combineCleanups(const std::vector<std::function<void()>>& cleanups) {
  std::vector<std::function<void()>> present;
  for (const auto& c : cleanups)
    if (c) present.push_back(c);
  if (present.empty()) return nullptr;
  return [present]() {
    for (auto it = present.rbegin(); it != present.rend(); ++it) (*it)();
  };
}

base::Error Use(const std::vector<std::string>& args) {
  auto words = consumeTmuxUseArgs(args);
  if (!words) return words.error();
  return use(*words, true);
}

base::Error use(std::vector<std::string> args, bool persist) {
  auto& out = cliout::Out();
  // Help.
  if (wantsUseHelp(args)) {
    out << useHelpText() << "\n";
    out.flush();
    return {};
  }
  // Words.
  auto parsedOr = parseUseArgsWithTransparent(args);
  if (!parsedOr) return parsedOr.error();
  useArgs parsed = *parsedOr;
  // Tool picker.
  if (parsed.tool.empty()) {
    auto picked = interactivePicker();
    if (!picked) return picked.error();
    parsed.tool = *picked;
    insertToolName(args, *picked);
  }
  // Terminal mode.
  if (auto err = maybeRelaunchUseInTerminal(args)) return err;
  // Credentials.
  auto credsOr = config::Load();
  if (!credsOr) {
    if (base::is(credsOr.error(), config::ErrNotLoggedIn)) {
      return base::Error::New(i18n::T("auth.not_logged_in"));
    }
    return credsOr.error();
  }
  config::Credentials creds = *credsOr;
  const std::string apiBase = config::ResolveAPIBaseForBase(creds.APIBase);
  // Routing group.
  std::string group = parsed.group;
  if (!creds.OAuthClientID.empty()) {
    if (!group.empty() || parsed.pickGroup) return base::Error::New(i18n::T("use.relay_key_mode_group"));
  } else if (parsed.pickGroup) {
    auto picked = pickGroupInteractive(creds);
    if (!picked) return picked.error();
    group = *picked;
  }
  // Tool.
  auto toolOr = tools::Lookup(parsed.tool);
  if (!toolOr) return toolOr.error();
  const tools::Tool& tool = **toolOr;
  // Model options given straight to the tool.
  if (std::string refused = nativeUnavailableModelArgument(tool, parsed.toolArgs); !refused.empty()) {
    return base::errorf(
        "model %q cannot be selected through %s's native flags; choose an available model with `tollvane use %s "
        "--model <id>` before `--`",
        {refused, tool.ExecName, tool.ExecName});
  }
  // The tool's words.
  std::vector<std::string> toolArgs = toolArgsForLaunch(tool, parsed.toolArgs);
  // Transparent decision.
  const bool supportsTransparent = tool.SupportsTransparent();
  if (parsed.transparent.value_or(false) && !supportsTransparent) {
    return base::errorf("transparent mode is not supported for %s", {tool.Name});
  }
  bool transparent = parsed.transparent.value_or(supportsTransparent) && !tool.Native;
  // Proxy variables.
  if (transparent) {
    if (std::string var = allProxyOnlyEgressVar(); !var.empty()) {
      if (parsed.transparent.value_or(false)) {
        return base::errorf(
            "--transparent cannot use the proxy configured in %s: the local transparent connector\nreads only the "
            "standard per-scheme proxy variables and ignores %s.\nSet HTTPS_PROXY instead, or drop --transparent "
            "to launch through the\ngateway Base URL.",
            {var, var});
      }
      out << base::goSprintf(
          "Note: %s is your only proxy setting, which the transparent connector does\nnot read — launching %s on "
          "the injected path instead.\n",
          {var, tool.ExecName});
      transparent = false;
    }
  }
  if (transparent) {
    // The intercepting connector is not part of this build: say which flag
    // launches on the injected path instead of silently switching to it.
    return base::errorf(
        "transparent mode for %s is not available in this build yet; run `tollvane use %s --transparent=false` to "
        "launch with the gateway Base URL and relay key injected",
        {tool.Name, parsed.tool});
  }
  // A model for a tool that selects its own.
  if (!parsed.model.empty() && tool.ModelEnv.empty() && tool.Name != "claude" && tool.Name != "codex" &&
      tool.Name != "opencode" && tool.Name != "grok") {
    return base::Error::New(i18n::Tf("use.model_unsupported", {tool.ExecName, tool.ExecName}));
  }
  if (parsed.sanitize && !tool.Native) {
    // The in-process sanitizer is not part of this build; refused before the
    // offer to install the tool, like a transparent launch.
    return base::errorf(
        "--sanitize is not available in this build yet; run `tollvane use %s` without --sanitize to launch on the "
        "direct path",
        {parsed.tool});
  }
  // Installation.
  if (auto err = ensureToolInstalled(tool)) return err;
  // Native tools.
  if (tool.Native) {
    if (parsed.sanitize) return base::errorf("--sanitize is not supported for native %s", {tool.ExecName});
    return launchNativeTool(tool, toolArgs);
  }
  // Relay key.
  auto keyOr = credentiallock::resolveRelayKey(creds, group);
  if (!keyOr && group.empty() && base::is(keyOr.error(), api::ErrNoEnabledRelayKey)) {
    keyOr = createDefaultRelayKeyInteractive(creds);
  }
  if (!keyOr) return relayKeyError(keyOr.error(), group, apiBase);
  const std::string relayKey = *keyOr;
  // Relay catalogue.
  Catalog catalog;
  base::Error catalogErr;
  {
    auto client = api::Client::New(apiBase, relayKey);
    auto got = api::RelayModelCatalog(client, base::Context::Background());
    if (got) {
      catalog = std::move(*got);
    } else {
      catalogErr = got.error();
      if (api::IsUnauthorized(catalogErr)) {
        invalidateCachedKeyOnReject(creds, relayKey, group);
        return relayKeyRejectedErr(tool.ExecName, apiBase);
      }
    }
  }
  // A usable catalogue, unless the tool only prints its help or version.
  const bool helpRun = isHelpOrVersionRun(toolArgs);
  if (!helpRun) {
    if (catalogErr) return base::errorf("load live model catalog for %s: %w", {tool.ExecName, catalogErr});
    if (catalog.empty()) return base::errorf("no models are available for %s with this relay key/group", {tool.ExecName});
  }
  // Endpoint check.
  if (!catalogErr && !tool.RequiredEndpoint.empty() && !helpRun && !catalogSupportsToolEndpoint(catalog, tool)) {
    return base::errorf(
        "no models available through the %s endpoint for this relay key; choose a compatible Tollvane client or add "
        "a channel that supports this endpoint",
        {tool.RequiredEndpoint});
  }
  // Model variable.
  const bool interactive = cliprompt::IsInteractive();
  if (auto err = resolveToolModelFromCatalog(tool, catalog, catalogErr, parsed.model, interactive)) return err;
  // Claude Code sessions (session recovery is not part of this build).
  if (tool.ExecName == "claude") {
    if (const InflatedResume r = claudeInflatedResume(toolArgs, claudeConfigDir()); r.warn) {
      out << i18n::Tf("use.claude_inflated_resume", {r.tokens}) << "\n";
    }
  }
  // Settings.
  auto settingsOr = config::LoadSettings();
  if (!settingsOr) return settingsOr.error();
  config::Settings settings = *settingsOr;
  // Launch model.
  std::string launchModel;
  const bool managed = tool.Name == "codex" || tool.Name == "opencode" || tool.Name == "grok";
  if (tool.Name == "claude" || (managed && !isHelpOrVersionRun(toolArgs))) {
    auto m = resolveRememberedModelWithPersistence(tool, settings, catalog, parsed.model, parsed.pickModel,
                                                   interactive, persist);
    if (!m) return m.error();
    launchModel = *m;
  }
  // Model arguments and reasoning level.
  toolArgs = managedBootModelArgs(&tool, toolArgs, launchModel);
  const std::string launchedID = launchedModelID(tool, launchModel);
  if (auto err = resolveReasoningLevel(tool, settings, catalog, launchedID, interactive,
                                       !isHelpOrVersionRun(toolArgs))) {
    return err;
  }
  Deferred deferred;
  std::vector<std::function<void()>> cleanups;
  std::string launchBase = apiBase;
  std::vector<std::string> hops;
  // Catalogue transform.
  Middleware transform;
  std::shared_ptr<LaunchLogger> catalogLog;
  if (tool.ExecName == "claude" || tool.Name == "grok" || tool.Name == "hermes") {
    auto models = launchModelsForTool(tool, catalog, launchModel);
    if (!models.empty()) {
      AliasMap aliases;
      if (tool.ExecName == "claude") std::tie(models, aliases) = claudeCatalogModels(models);
      catalogLog = LaunchLogger::open("model-catalog.log");
      deferred.add([catalogLog] { catalogLog->close(); });
      catalogLog->line(base::goSprintf("catalogue: %s publishing %d models, %d aliased",
                                       {tool.ExecName, models.size(), aliases.size()}));
      transform = modelCatalogTransform(std::move(models), std::move(aliases), catalogLog);
    }
  }
  // Model-catalogue proxy.
  if (transform) {
    auto proxy = startModelCatalogProxy(apiBase, transform, catalogLog);
    if (!proxy) return base::errorf("start filtered model catalog for %s: %w", {tool.ExecName, proxy.error()});
    launchBase = proxy->url;
    hops.push_back(proxy->url);
    deferred.add(proxy->stop);
    cleanups.push_back(proxy->stop);
  }
  // Environment.
  tools::EnvMap overlay = tool.Env(launchBase, relayKey);
  if (launchBase != apiBase) {
    const std::string np = noProxyValue();
    overlay["NO_PROXY"] = np;
    overlay["no_proxy"] = np;
  }
  // Launch preferences.
  auto probe = std::make_shared<tools::FlagProbe>(tools::NewFlagProbe(&tool));
  if (auto err = applyLaunchPreferences(tool, settings, interactive,
                                        [probe](const std::string& f) { return probe->Accepts(f); }, toolArgs,
                                        overlay)) {
    return err;
  }
  // Preparation.
  auto prepared = tool.PrepareWithModels(launchBase, relayKey, launchModelsForTool(tool, catalog, launchModel),
                                         launchModel);
  if (!prepared) return base::errorf("prepare %s: %w", {tool.ExecName, prepared.error()});
  {
    auto preparedArgs = tools::TakePreparedArgs(*prepared);
    toolArgs.insert(toolArgs.begin(), preparedArgs.begin(), preparedArgs.end());
    toolArgs = applyTmuxAgentContext(tool, toolArgs, tools::TmuxAgentInstructions());
    if (auto homeCleanup = tools::TakePreparedCleanup(*prepared)) {
      deferred.add(homeCleanup);
      cleanups.push_back(homeCleanup);
    }
    for (auto& [k, v] : *prepared) overlay[k] = v;
  }
  // Launch log line.
  if (!hops.empty() && catalogLog) {
    catalogLog->line(base::goSprintf("launch: %s via %s → %s", {tool.ExecName, launchBase, apiBase}));
  }
  // Announce.
  out << i18n::Tf("use.launching", {tool.Name, apiBase}) << "\n";
  out.flush();
  // Run.
  return tools::ExecWithOptions(tool, overlay, {}, toolArgs, combineCleanups(cleanups));
}

}  // namespace tollvane::cmd
