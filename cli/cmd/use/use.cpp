#include "cli/cmd/use/use.h"

#include <algorithm>
#include <memory>
#include <ostream>

#include "base/crypto.h"
#include "base/gofmt.h"
#include "cli/app/launch_env.h"
#include "cli/app/presentation.h"
#include "cli/cmd/use/claude_aids.h"
#include "cli/cmd/use/claude_recovery.h"
#include "cli/cmd/use/claude_update.h"
#include "cli/cmd/use/inprocess_sanitizer.h"
#include "cli/cmd/use/launch_log.h"
#include "cli/cmd/use/launch_models.h"
#include "cli/cmd/use/model_catalog.h"
#include "cli/cmd/use/picker_install.h"
#include "cli/cmd/use/preferences.h"
#include "cli/cmd/use/relay_group.h"
#include "cli/cmd/use/remembered_model.h"
#include "cli/cmd/use/terminal_mode.h"
#include "cli/cmd/use/tool_args.h"
#include "cli/cmd/use/transparent.h"
#include "cli/cmd/use/use_args.h"
#include "cli/internal/cliprompt/prompt_io.h"
#include "cli/internal/credentiallock/relay_key_locked.h"
#include "cli/internal/i18n/i18n.h"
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
  Deferred() = default;
  Deferred(const Deferred&) = delete;
  Deferred& operator=(const Deferred&) = delete;
  ~Deferred() {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
      if (*it) (*it)();
    }
  }
  void add(std::function<void()> f) { steps_.push_back(std::move(f)); }

 private:
  std::vector<std::function<void()>> steps_;
};

// What the steps of one launch build, in the order they build it.
struct Launch {
  app::Context& ctx;
  std::vector<std::string> args;
  bool persist = true;
  useArgs parsed;
  config::Credentials creds;
  std::string apiBase;
  std::string group;
  const tools::Tool* tool = nullptr;
  std::vector<std::string> toolArgs;
  std::string relayKey;
  Catalog catalog;
  base::Error catalogErr;  // kept beside the catalogue: a help run goes on without one
  config::Settings settings;
  bool interactive = false;
  std::string launchModel;
  Middleware transform;
  std::shared_ptr<LaunchLogger> catalogLog;
  std::string launchBase;
  std::vector<std::string> hops;
  tools::EnvMap overlay;
  bool transparent = false;
  std::string connectorURL;
  std::vector<std::string> removals;  // transparent mode only
  std::vector<std::function<void()>> cleanups;
  std::function<void(int pid)> started;  // told the tool's process id (the prepared home's second owner)
  std::optional<claudeSessionRecovery> recovery;
  bool toolStarted = false;
  Deferred deferred;

  bool helpRun() const { return isHelpOrVersionRun(toolArgs); }
};

// Inserts the picked tool name before the first "--" (at the end without one).
void insertToolName(std::vector<std::string>& args, const std::string& name) {
  auto it = std::find(args.begin(), args.end(), "--");
  args.insert(it, name);
}

base::Error parseWords(Launch& l) {
  auto parsed = parseUseArgsWithTransparent(l.args);
  if (!parsed) return parsed.error();
  l.parsed = *parsed;
  return {};
}

// Without a tool name the user picks one; a relaunch carries the pick.
// Without a terminal the picker reads a name or a number from standard input
// (a script may pipe one in); input that ends before any answer means nobody
// is there to ask, and the user is told to name the tool instead.
base::Error pickTool(Launch& l) {
  if (!l.parsed.tool.empty()) return {};
  auto picked = interactivePicker(l.ctx);
  if (!picked) {
    if (!l.ctx.stdinConsole && base::is(picked.error(), cliprompt::ErrEOF))
      return base::Error::New(i18n::T("use.tool_needs_terminal"));
    return picked.error();
  }
  l.parsed.tool = *picked;
  insertToolName(l.args, *picked);
  return {};
}

base::Error loadCredentials(Launch& l) {
  auto creds = l.ctx.config.Load();
  if (!creds) {
    if (base::is(creds.error(), config::ErrNotLoggedIn)) return base::Error::New(i18n::T("auth.not_logged_in"));
    return creds.error();
  }
  l.creds = *creds;
  l.apiBase = l.ctx.config.ResolveAPIBaseForBase(l.creds.APIBase);
  return {};
}

// A routing group needs an account session; a bare --group asks for one.
base::Error resolveGroup(Launch& l) {
  l.group = l.parsed.group;
  if (!l.creds.OAuthClientID.empty()) {
    if (!l.group.empty() || l.parsed.pickGroup) return base::Error::New(i18n::T("use.relay_key_mode_group"));
    return {};
  }
  if (!l.parsed.pickGroup) return {};
  auto picked = pickGroupInteractive(l.ctx, l.creds);
  if (!picked) return picked.error();
  l.group = *picked;
  return {};
}

base::Error findTool(Launch& l) {
  auto tool = tools::Lookup(l.parsed.tool);
  if (!tool) return tool.error();
  l.tool = *tool;
  return {};
}

// Model options given straight to the tool, then the tool's words filtered.
base::Error filterToolArgs(Launch& l) {
  const tools::Tool& tool = *l.tool;
  if (std::string refused = nativeUnavailableModelArgument(tool, l.parsed.toolArgs); !refused.empty()) {
    return base::errorf(
        "model %q cannot be selected through %s's native flags; choose an available model with `tollvane use %s "
        "--model <id>` before `--`",
        {refused, tool.ExecName, tool.ExecName});
  }
  l.toolArgs = toolArgsForLaunch(tool, l.parsed.toolArgs);
  return {};
}

// Transparent mode where the tool supports it, unless only ALL_PROXY is set.
base::Error decideTransparent(Launch& l) {
  const tools::Tool& tool = *l.tool;
  const bool asked = l.parsed.transparent.value_or(false);
  const bool supported = tool.SupportsTransparent();
  if (asked && !supported) return base::errorf("transparent mode is not supported for %s", {tool.Name});
  bool transparent = l.parsed.transparent.value_or(supported) && !tool.Native;
  if (transparent) {
    if (std::string var = allProxyOnlyEgressVar(l.ctx.env); !var.empty()) {
      if (asked) {
        return base::errorf(
            "--transparent cannot use the proxy configured in %s: the local transparent connector\nreads only the "
            "standard per-scheme proxy variables and ignores %s.\nSet HTTPS_PROXY instead, or drop --transparent "
            "to launch through the\ngateway Base URL.",
            {var, var});
      }
      l.ctx.out << base::goSprintf(
          "Note: %s is your only proxy setting, which the transparent connector does\nnot read — launching %s on "
          "the injected path instead.\n",
          {var, tool.ExecName});
      transparent = false;
    }
  }
  l.transparent = transparent;
  return {};
}

// --model for a tool that selects its own model (refused before the offer
// to install the tool).
base::Error refuseUnsupportedOptions(Launch& l) {
  const tools::Tool& tool = *l.tool;
  if (!l.parsed.model.empty() && tool.ModelEnv.empty() && !tool.RemembersModel) {
    return base::Error::New(i18n::Tf("use.model_unsupported", {tool.ExecName, tool.ExecName}));
  }
  return {};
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

// A tool that is not installed is offered for installation.
base::Error installTool(Launch& l) { return ensureToolInstalled(l.ctx, *l.tool); }

// The group's key; without a group and without any key, the offer of a first one.
base::Error resolveKey(Launch& l) {
  auto key = credentiallock::resolveRelayKey(l.ctx.call(), l.ctx.config, l.creds, l.group, app::clientOptions(l.ctx),
                                             [&err = l.ctx.err](std::string_view line) { err << line << "\n"; });
  if (!key && l.group.empty() && base::is(key.error(), api::ErrNoEnabledRelayKey)) {
    key = createDefaultRelayKeyInteractive(l.ctx, l.creds);
  }
  if (!key) return relayKeyError(key.error(), l.group, l.apiBase);
  l.relayKey = *key;
  return {};
}

// The relay's catalogue for the key; a rejected key ends the launch.
base::Error fetchCatalog(Launch& l) {
  auto got = api::RelayModelCatalog(l.ctx.clients.forBase(l.apiBase, l.relayKey), l.ctx.call());
  if (got) {
    l.catalog = std::move(*got);
    return {};
  }
  l.catalogErr = got.error();
  if (api::IsUnauthorized(l.catalogErr)) {
    invalidateCachedKeyOnReject(l.ctx, l.relayKey, l.group);
    return relayKeyRejectedErr(l.tool->ExecName, l.apiBase);
  }
  return {};
}

// A usable catalogue serving the tool's endpoint, unless the tool only
// prints its help or version.
base::Error requireCatalog(Launch& l) {
  const tools::Tool& tool = *l.tool;
  if (l.helpRun()) return {};
  if (l.catalogErr) return base::errorf("load live model catalog for %s: %w", {tool.ExecName, l.catalogErr});
  if (l.catalog.empty())
    return base::errorf("no models are available for %s with this relay key/group", {tool.ExecName});
  if (!tool.RequiredEndpoint.empty() && !catalogSupportsToolEndpoint(l.catalog, tool)) {
    return base::errorf(
        "no models available through the %s endpoint for this relay key; choose a compatible Tollvane client or add "
        "a channel that supports this endpoint",
        {tool.RequiredEndpoint});
  }
  return {};
}

// Session recovery first, so that the inflated-resume warning reads the
// session that will really be resumed. A recovery's copy and marker are
// removed again when the launch fails before the tool starts.
base::Error checkClaudeSessions(Launch& l) {
  if (!l.tool->ResumesClaudeSessions) return {};
  const std::filesystem::path claudeDir = claudeConfigDir(l.ctx.env);
  RecoveryOutcome recovered = prepareClaudeSessionRecovery(l.toolArgs, claudeDir, base::randomBytes);
  l.toolArgs = std::move(recovered.args);
  if (recovered.recovery) {
    l.recovery = std::move(recovered.recovery);
    l.deferred.add([&l] {
      if (!l.toolStarted) l.recovery->discard();
    });
    l.ctx.out << l.recovery->message() << "\n";
  }
  if (const InflatedResume r = claudeInflatedResume(l.toolArgs, claudeDir); r.warn) {
    l.ctx.out << i18n::Tf("use.claude_inflated_resume", {r.tokens}) << "\n";
  }
  return {};
}

base::Error loadSettings(Launch& l) {
  auto settings = l.ctx.config.LoadSettings();
  if (!settings) return settings.error();
  l.settings = *settings;
  l.interactive = l.ctx.interactive();
  return {};
}

// The remembered launch model of the tools that keep one, then the model
// arguments and the reasoning level.
base::Error resolveLaunchModel(Launch& l) {
  const tools::Tool& tool = *l.tool;
  if (tool.RemembersModel && (tool.KeepsRememberedModel || !l.helpRun())) {
    auto m = resolveRememberedModelWithPersistence(l.ctx, tool, l.settings, l.catalog, l.parsed.model,
                                                   l.parsed.pickModel, l.interactive, l.persist);
    if (!m) return m.error();
    l.launchModel = *m;
  }
  l.toolArgs = managedBootModelArgs(&tool, l.toolArgs, l.launchModel);
  const std::string launchedID = launchedModelID(l.ctx.env, tool, l.launchModel);
  return resolveReasoningLevel(l.ctx, tool, l.settings, l.catalog, launchedID, l.interactive, !l.helpRun());
}

// The tool's model variable from the catalogue.
base::Error resolveModelVariable(Launch& l) {
  return resolveToolModelFromCatalog(l.ctx, *l.tool, l.catalog, l.catalogErr, l.parsed.model, l.ctx.interactive());
}

// The launch models published through the model-catalogue proxy.
base::Error buildCatalogTransform(Launch& l) {
  const tools::Tool& tool = *l.tool;
  if (!tool.PublishesModelCatalog) return {};
  auto models = launchModelsForTool(tool, l.catalog, l.launchModel);
  if (models.empty()) return {};
  AliasMap aliases;
  if (tool.AliasesClaudeModels) std::tie(models, aliases) = claudeCatalogModels(models);
  l.catalogLog = LaunchLogger::open(l.ctx.config, "model-catalog.log");
  l.deferred.add([log = l.catalogLog] { log->close(); });
  l.catalogLog->line(base::goSprintf("catalogue: %s publishing %d models, %d aliased",
                                     {tool.ExecName, models.size(), aliases.size()}));
  l.transform = modelCatalogTransform(std::move(models), std::move(aliases), l.catalogLog);
  return {};
}

// With --sanitize the tool talks to a sanitizer of its own, carrying the
// catalogue transform. A sanitizer that cannot start ends the launch: the
// user asked for masking, so nothing goes out unmasked instead. A recovered
// Claude session gets the same in-process sanitizer, detecting nothing but
// guarding Claude's streams, so the damage that was cut away does not recur.
// In transparent mode the connector relays to this sanitizer, never around it.
base::Error startSanitizer(Launch& l) {
  l.launchBase = l.apiBase;
  const bool guard = l.recovery.has_value();
  if (!l.parsed.sanitize && !guard) return {};
  auto s = startInProcessSanitizer(l.ctx.config, l.apiBase, l.parsed.sanitize, guard, l.transform);
  if (!s) {
    if (!l.parsed.sanitize) return base::errorf("start Claude recovery response guard: %w", {s.error()});
    return base::errorf(
        "start sanitizer for %s: %w\nnothing was launched: --sanitize never falls back to sending unmasked "
        "traffic; omit --sanitize to launch directly, or run 'tollvane proxy start' to debug",
        {l.tool->ExecName, s.error()});
  }
  l.launchBase = s->url;
  l.hops.push_back(s->url);
  l.deferred.add(s->stop);
  return {};
}

base::Error startCatalogProxy(Launch& l) {
  if (!l.transform || !l.hops.empty()) return {};
  auto proxy = startModelCatalogProxy(l.apiBase, l.transform, l.catalogLog);
  if (!proxy) return base::errorf("start filtered model catalog for %s: %w", {l.tool->ExecName, proxy.error()});
  l.launchBase = proxy->url;
  l.hops.push_back(proxy->url);
  l.deferred.add(proxy->stop);
  l.cleanups.push_back(proxy->stop);
  return {};
}

// "127.0.0.1,localhost" and the user's own NO_PROXY (or no_proxy).
std::string noProxyValue(const app::Environment& env) {
  std::string v = "127.0.0.1,localhost";
  std::string current = env.trimmed("NO_PROXY");
  if (current.empty()) current = env.trimmed("no_proxy");
  if (!current.empty()) v += "," + current;
  return v;
}

// Transparent mode: the connector in front of the launch base, the tool's
// variables around it; its stop runs after every other clean-up.
base::Error startTransparent(Launch& l) {
  auto launch = startTransparentLaunch(l.ctx.env, l.ctx.config, *l.tool, l.launchBase, l.apiBase, l.relayKey);
  if (!launch) return base::errorf("start transparent mode for %s: %w", {l.tool->ExecName, launch.error()});
  l.overlay = std::move(launch->env);
  l.removals = std::move(launch->unsetEnv);
  l.connectorURL = launch->session.proxyURL;
  l.deferred.add(launch->session.stop);
  l.cleanups.insert(l.cleanups.begin(), launch->session.stop);
  return {};
}

// The tool's variables for the launch base; a local hop is never proxied.
base::Error buildEnvironment(Launch& l) {
  if (l.transparent) return startTransparent(l);
  l.overlay = l.tool->Env(l.launchBase, l.relayKey);
  if (l.launchBase == l.apiBase) return {};
  const std::string np = noProxyValue(l.ctx.env);
  l.overlay["NO_PROXY"] = np;
  l.overlay["no_proxy"] = np;
  return {};
}

base::Error applyPreferences(Launch& l) {
  auto probe = std::make_shared<tools::FlagProbe>(tools::NewFlagProbe(l.tool, app::toolLaunchEnv(l.ctx), l.ctx.stop));
  return applyLaunchPreferences(
      l.ctx, *l.tool, l.settings, l.interactive, [probe](const std::string& f) { return probe->Accepts(f); },
      l.toolArgs, l.overlay);
}

// The tool's configuration: prepared words in front, the prepared home's
// clean-up registered, the prepared variables over the overlay.
base::Error prepareTool(Launch& l) {
  const tools::Tool& tool = *l.tool;
  auto models = launchModelsForTool(tool, l.catalog, l.launchModel);
  const tools::LaunchEnv launchEnv = app::toolLaunchEnv(l.ctx);
  auto prepared = l.transparent ? tool.PrepareTransparentWithModels(models, l.launchModel, launchEnv)
                                : tool.PrepareWithModels(l.launchBase, l.relayKey, models, l.launchModel, launchEnv);
  if (!prepared) return base::errorf("prepare %s: %w", {tool.ExecName, prepared.error()});
  auto preparedArgs = tools::TakePreparedArgs(*prepared);
  l.toolArgs.insert(l.toolArgs.begin(), preparedArgs.begin(), preparedArgs.end());
  l.toolArgs = applyTmuxAgentContext(tool, l.toolArgs, tools::TmuxAgentInstructions(launchEnv));
  if (auto home = tools::TakePreparedHome(*prepared, launchEnv)) {
    l.deferred.add(home.cleanup);
    l.cleanups.push_back(home.cleanup);
    l.started = home.adopt;
  }
  for (auto& [k, v] : *prepared) l.overlay[k] = v;
  return {};
}

void logAndAnnounce(Launch& l) {
  if (l.transparent) {
    auto log = LaunchLogger::open(l.ctx.config, "connector.log");
    log->line(base::goSprintf("launch: %s via %s",
                              {l.tool->ExecName, transparentTopology(l.connectorURL, l.hops, l.apiBase)}));
    log->close();
  } else if (!l.hops.empty() && l.catalogLog) {
    l.catalogLog->line(base::goSprintf("launch: %s via %s → %s", {l.tool->ExecName, l.launchBase, l.apiBase}));
  }
  l.ctx.out << i18n::Tf("use.launching", {l.tool->Name, l.apiBase}) << "\n";
  l.ctx.out.flush();
}

base::Error runTool(Launch& l) {
  app::passLanguage(l.ctx, l.overlay);
  base::Error e = l.ctx.launcher.runTool({.tool = l.tool,
                                          .overlay = l.overlay,
                                          .removals = l.removals,
                                          .args = l.toolArgs,
                                          .cleanup = combineCleanups(l.cleanups),
                                          .started = l.started});
  l.toolStarted = !e;
  return e;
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

base::Error Use(app::Context& ctx, const std::vector<std::string>& args) {
  auto words = consumeTmuxUseArgs(ctx.env, args);
  if (!words) return words.error();
  return use(ctx, *words, true);
}

base::Error use(app::Context& ctx, std::vector<std::string> args, bool persist) {
  if (wantsUseHelp(args)) {
    ctx.out << useHelpText() << "\n";
    ctx.out.flush();
    return {};
  }
  Launch l{.ctx = ctx, .args = std::move(args), .persist = persist};
  // A stop (Ctrl+C, the terminate signal, a hang-up) ends the launch before
  // its next step, whichever step was under way when it came: nothing more
  // is prepared, and the deferred steps take back what was.
  const auto steps = [&](std::initializer_list<base::Error (*)(Launch&)> list) -> base::Error {
    for (auto step : list) {
      if (ctx.stop.stop_requested()) return base::ErrCanceled;
      if (base::Error e = step(l)) return e;
    }
    return ctx.stop.stop_requested() ? base::Error(base::ErrCanceled) : base::Error();
  };
  if (base::Error e = steps({parseWords, pickTool})) return e;
  if (base::Error e = maybeRelaunchUseInTerminal(ctx, l.args)) return e;
  if (base::Error e = steps({loadCredentials, resolveGroup, findTool, filterToolArgs, decideTransparent,
                             refuseUnsupportedOptions, installTool})) {
    return e;
  }
  maybeNotifyClaudeUpdate(ctx, l.parsed.tool);
  if (ctx.stop.stop_requested()) return base::ErrCanceled;
  if (l.tool->Native) {
    if (l.parsed.sanitize) return base::errorf("--sanitize is not supported for native %s", {l.tool->ExecName});
    return launchNativeTool(ctx, *l.tool, l.toolArgs);
  }
  if (base::Error e = steps({resolveKey, fetchCatalog, requireCatalog, resolveModelVariable, checkClaudeSessions,
                             loadSettings, resolveLaunchModel, buildCatalogTransform, startSanitizer,
                             startCatalogProxy, buildEnvironment, applyPreferences, prepareTool})) {
    return e;
  }
  logAndAnnounce(l);
  return runTool(l);
}

}  // namespace tollvane::cmd
