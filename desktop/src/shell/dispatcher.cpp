#include "desktop/src/shell/dispatcher.h"

#include "desktop/src/account/avatar.h"
#include "desktop/src/account/balance.h"
#include "desktop/src/account/overview.h"
#include "desktop/src/account/referral.h"
#include "desktop/src/ai_diagnostics/chat.h"
#include "desktop/src/auth/login.h"
#include "desktop/src/auth/logout.h"
#include "desktop/src/auth/status.h"
#include "desktop/src/feedback/feedback.h"
#include "desktop/src/fx/exchange_rates.h"
#include "desktop/src/menu_bar/spend_commands.h"
#include "desktop/src/targets/desktop_config/commands.h"
#include "desktop/src/targets/list_targets.h"
#include "desktop/src/update/relaunch.h"

namespace tollvane::desktop {

namespace {

Param p(std::string name, Type t) { return Param{std::move(name), std::move(t), false}; }
Param platform(std::string name) { return Param{std::move(name), Type::of(Kind::String), true}; }

const Type& str() {
  static const Type t = Type::of(Kind::String);
  return t;
}
const Type& optStr() {
  static const Type t = Type::of(Kind::OptString);
  return t;
}

Type desktopClient() { return Type::oneOf({"codex", "claude", "continue"}); }
Type desktopInstaller() { return Type::oneOf({"chatbox", "lobe_hub", "claude_desktop", "codex_desktop"}); }
Type providerImportClient() { return Type::oneOf({"cherry_studio", "chatbox"}); }
Type webAgent() { return Type::oneOf({"deepseek_harness", "pi_web"}); }
Type cliTool() {
  return Type::oneOf({"claude",    "codex",    "opencode",  "aider",      "goose",  "crush",
                      "cline",     "openclaw", "continue",  "kilo",       "pi",     "vibe",
                      "copilot",   "droid",    "openhands", "forge",      "grok",   "qwen_code",
                      "kimi_code", "hermes",   "librefang", "open_webui", "pi_web", "deepseek_harness"});
}

Type chatRequest() {
  return Type::record({
      {"target_id", str()},
      {"messages", Type::listOf(Type::record({{"role", str()}, {"content", str()}}))},
      {"diagnostics",
       Type::listOf(Type::record(
           {{"name", str()}, {"status", str()}, {"detail", optStr()}, {"section", str()}, {"hint", optStr()}}))},
  });
}

Type benchmarkRequest() {
  return Type::record({
      {"run_id", str()},
      {"repository", str()},
      {"task", str()},
      {"candidates", Type::listOf(Type::record({{"harness", str()}, {"model", str()}}))},
      {"timeout_seconds", Type::of(Kind::UInt)},
  });
}

std::optional<std::string> optText(const ojson& v) {
  return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
}

template <class T>
Answer answer(const Coded<T>& r, ojson (*toJSON)(const T&)) {
  return r ? Answer::success(toJSON(*r)) : Answer::code(r.code());
}
ojson viewJSON(const AuthStatusView& v) { return v.toJSON(); }
ojson asIs(const ojson& v) { return v; }
ojson null(const std::nullptr_t&) { return nullptr; }

targets::TargetHost targetHost(const Invocation& in) {
  return in.services.targets ? *in.services.targets : targets::system_target_host();
}

// The `client` argument, already checked against its names by the reader.
targets::DesktopClient clientArg(Invocation& in) {
  return targets::read_desktop_client(in.args["client"].get<std::string>()).value_or(targets::DesktopClient::Codex);
}

// A body that a later part of the app brings.
std::optional<Answer> notYet(Invocation&) { return unavailable(); }

CommandSpec cmd(std::string name, Runs runs, std::vector<Param> params,
                std::function<std::optional<Answer>(Invocation&)> body = notYet) {
  return CommandSpec{std::move(name), runs, std::move(params), std::move(body)};
}

}  // namespace

std::vector<CommandSpec> commandTable() {
  const Runs T = Runs::Task, U = Runs::UI;
  return {
      cmd("auth_status", T, {platform("state")},
          [](Invocation& in) -> std::optional<Answer> {
            return answer(auth_status(*in.services.app, in.services.states->auth), viewJSON);
          }),
      cmd("auth_logout", T, {platform("state")},
          [](Invocation& in) -> std::optional<Answer> {
            return answer(auth_logout(*in.services.app, in.services.states->auth), viewJSON);
          }),
      cmd("auth_login_start", T, {platform("app"), platform("state"), p("api_base", optStr())},
          [](Invocation& in) -> std::optional<Answer> {
            return answer(auth_login_start(*in.services.app, in.services.states->auth, *in.services.runtime,
                                           optText(in.args["api_base"])),
                          null);
          }),
      cmd("auth_login_cancel", U, {platform("app"), platform("state")},
          [](Invocation& in) -> std::optional<Answer> {
            return answer(auth_login_cancel(*in.services.app, in.services.states->auth), null);
          }),
      cmd("account_avatar", T, {},
          [](Invocation& in) -> std::optional<Answer> { return answer(account_avatar(*in.services.app), asIs); }),
      cmd("account_balance", T, {},
          [](Invocation& in) -> std::optional<Answer> { return answer(account_balance(*in.services.app), asIs); }),
      cmd("account_overview", T, {},
          [](Invocation& in) -> std::optional<Answer> { return answer(account_overview(*in.services.app), asIs); }),
      cmd("account_referral", T, {},
          [](Invocation& in) -> std::optional<Answer> { return answer(account_referral(*in.services.app), asIs); }),
      cmd("exchange_rates", T, {p("api_base", optStr())},
          [](Invocation& in) -> std::optional<Answer> {
            return answer(exchange_rates(optText(in.args["api_base"])), asIs);
          }),
      cmd("diagnostic_chat", T, {platform("state"), p("request", chatRequest())},
          [](Invocation& in) -> std::optional<Answer> {
            return answer(diagnostic_chat(*in.services.app, in.services.states->diagnosticChat, in.args["request"]),
                          asIs);
          }),
      cmd("diagnostic_chat_stream", T,
          {platform("state"), p("request", chatRequest()), p("on_event", Type::of(Kind::Channel))},
          [](Invocation& in) -> std::optional<Answer> {
            return answer(diagnostic_chat_stream(*in.services.app, in.services.states->diagnosticChat,
                                                 in.args["request"], *in.channels["on_event"]),
                          null);
          }),
      cmd("send_feedback", T, {p("kind", str()), p("content", str()), p("contact", str()), p("page", str())},
          [](Invocation& in) -> std::optional<Answer> {
            auto s = [&](const char* k) { return in.args[k].get<std::string>(); };
            return answer(send_feedback(*in.services.app, s("kind"), s("content"), s("contact"), s("page")), null);
          }),
      cmd("update_release_notes", T, {p("version", str()), p("language", str())}),
      cmd("vscode_handoff_start", T, {}),
      cmd("desktop_configure", T, {p("client", desktopClient())},
          [](Invocation& in) -> std::optional<Answer> {
            return answerOf(targets::desktop_configure(*in.services.app, targetHost(in), clientArg(in)));
          }),
      cmd("desktop_client_install", T, {p("installer", desktopInstaller())}),
      cmd("target_diagnostics", T, {p("target_id", str()), p("language", str())}),
      cmd("diagnose_target", T, {p("target_id", str()), p("terminal_id", optStr())}),
      cmd("provider_import_open", T,
          {platform("state"), p("client", providerImportClient()), p("consent_token", str())}),
      cmd("web_agent_open", T, {platform("app"), platform("authState"), p("agent", webAgent())}),
      cmd("install_web_agent", T, {p("agent", webAgent()), p("terminal_id", optStr())}),
      cmd("pick_project_directory", T, {platform("app"), p("default_directory", optStr())}),
      cmd("install_cli_tool", T, {p("tool", cliTool()), p("terminal_id", optStr())}),
      cmd("configure_and_open_cli", T,
          {p("tool", cliTool()), p("working_directory", optStr()), p("terminal_id", optStr())}),
      cmd("install_terminal", T, {p("terminal_id", str())}),
      cmd("benchmark_upload", T, {platform("runs"), platform("authState"), p("run_id", str())}),
      cmd("benchmark_catalog", T, {}),
      cmd("benchmark_run", T,
          {platform("app"), platform("runs"), platform("authState"), p("request", benchmarkRequest())}),
      cmd("list_targets", U, {},
          [](Invocation& in) -> std::optional<Answer> {
            return Answer::success(targets::list_targets(*in.services.app, targetHost(in)));
          }),
      cmd("open_installed_target", U, {platform("app"), p("target_id", str())},
          [](Invocation& in) -> std::optional<Answer> {
            return answerOf(targets::open_installed_target(targetHost(in), in.args["target_id"].get<std::string>()));
          }),
      cmd("desktop_open", U, {platform("app"), p("client", desktopClient())},
          [](Invocation& in) -> std::optional<Answer> {
            return answerOf(targets::desktop_open(*in.services.app, targetHost(in), clientArg(in)));
          }),
      cmd("provider_import_consent_create", U, {platform("state"), p("client", providerImportClient())}),
      cmd("computer_use_permissions", U, {},
          [](Invocation&) -> std::optional<Answer> { return Answer::code("computer_use_unsupported_platform"); }),
      cmd("list_terminals", U, {}),
      cmd("benchmark_cancel", U, {platform("runs")}),
      cmd("active_cli_sessions", U, {}),
      cmd("menu_bar_spend_update", U,
          {platform("app"), platform("state"), p("days", Type::listOf(menuBarSpendDayType())),
           p("balance_usd", Type::of(Kind::OptNumber)), p("locale", str()), p("currency", menuBarCurrencyType())},
          [](Invocation& in) -> std::optional<Answer> {
            return menu_bar_spend_update(*in.services.app, in.services.states->menuBar, in.args);
          }),
      cmd("menu_bar_spend_snapshot", U, {platform("state")},
          [](Invocation& in) -> std::optional<Answer> { return menu_bar_spend_snapshot(in.services.states->menuBar); }),
      cmd("menu_bar_main_window_open", U, {platform("app")},
          [](Invocation&) -> std::optional<Answer> { return Answer::success(); }),
      cmd("menu_bar_quit", U, {platform("app")},
          [](Invocation& in) -> std::optional<Answer> {
            in.services.app->exit(0);
            return std::nullopt;
          }),
      cmd("relaunch_for_update", U, {platform("app")},
          [](Invocation& in) -> std::optional<Answer> {
            relaunch_for_update(*in.services.app);
            return std::nullopt;
          }),
      cmd("update_relaunch_notice", U, {},
          [](Invocation&) -> std::optional<Answer> { return Answer::success(update_relaunch_notice()); }),
  };
}

Dispatcher::Dispatcher(Services services) : services_(services), commands_(commandTable()) {}

const CommandSpec* Dispatcher::find(const std::string& name) const {
  for (const auto& c : commands_)
    if (c.name == name) return &c;
  return nullptr;
}

void Dispatcher::run(const CommandSpec& spec, Call& call) {
  auto args = readArgs(spec.name, call.args, spec.params);
  if (!args) {
    call.respond(Answer::text(args.error().message()));
    return;
  }
  Invocation in{*args, services_, {}};
  for (const auto& param : spec.params) {
    if (param.platform || param.type.kind != Kind::Channel) continue;
    in.channels[param.name] = std::make_shared<Channel>((*args)[param.name].get<std::uint64_t>(), call.channelSink);
  }
  if (auto answer = spec.body(in)) call.respond(std::move(*answer));
}

bool Dispatcher::invoke_handler(Call call) {
  const CommandSpec* spec = find(call.command);
  if (!spec) return false;
  if (spec->runs == Runs::UI) {
    run(*spec, call);
    return true;
  }
  // The task owns the call from here; nothing waits for it.
  services_.runtime->spawn([this, spec, call = std::move(call)]() mutable { run(*spec, call); });
  return true;
}

}  // namespace tollvane::desktop
