/*
 * Binds command names to their bodies and runs them. At construction, commandTable joins the rows
 * of the two command tables with their argument types and, by name, with the bodies from
 * commandBodies. A call enters through invoke_handler, which finds its spec and chooses between
 * the calling thread and a task; run then reads the arguments, makes the channels and calls the
 * body. What a body returns is sent as the answer, and nullopt means that run sends none. The
 * helpers ahead of the table convert arguments, pick the host and turn results into answers.
 */
#include "desktop/src/shell/dispatcher.h"

#include "desktop/src/account/avatar.h"
#include "desktop/src/account/balance.h"
#include "desktop/src/account/overview.h"
#include "desktop/src/account/referral.h"
#include "desktop/src/ai_diagnostics/chat.h"
#include "desktop/src/auth/login.h"
#include "desktop/src/auth/logout.h"
#include "desktop/src/auth/status.h"
#include "desktop/src/benchmark/commands.h"
#include "desktop/src/feedback/feedback.h"
#include "desktop/src/fx/exchange_rates.h"
#include "desktop/src/handoff/consent.h"
#include "desktop/src/handoff/diagnostics.h"
#include "desktop/src/handoff/installer_download.h"
#include "desktop/src/handoff/provider_import.h"
#include "desktop/src/handoff/vscode.h"
#include "desktop/src/handoff/web_agent.h"
#include "desktop/src/launch/commands.h"
#include "desktop/src/launch/sessions.h"
#include "desktop/src/menu_bar/spend_commands.h"
#include "desktop/src/shell/command_contract.h"
#include "desktop/src/targets/desktop_config/commands.h"
#include "desktop/src/targets/list_targets.h"
#include "desktop/src/update/relaunch.h"
#include "desktop/src/update/release_notes.h"
#include "desktop/src/update/updater_commands.h"

namespace tollvane::desktop {

namespace {

const Type& str() {
  static const Type t = Type::of(Kind::String);
  return t;
}
const Type& optStr() {
  static const Type t = Type::of(Kind::OptString);
  return t;
}

// An argument that must be one of a closed set of names.
Type oneOfNames(ArgForm form) {
  // The names come from the bridge vocabularies, and a form without a row there yields an empty
  // list. A new enumerated form therefore needs a vocabulary row as well as its case in
  // argumentType.
  std::vector<std::string> names;
  for (auto n : argumentNames(form)) names.emplace_back(n);
  return Type::oneOf(std::move(names));
}

// The bridge contract lists just the top-level argument keys, so renaming a field inside this
// record does not show up there.
Type chatRequest() {
  return Type::record({
      {"target_id", str()},
      {"messages", Type::listOf(Type::record({{"role", str()}, {"content", str()}}))},
      {"diagnostics",
       Type::listOf(Type::record(
           {{"name", str()}, {"status", str()}, {"detail", optStr()}, {"section", str()}, {"hint", optStr()}}))},
  });
}

// `harness` is read as a plain string: its set of names is exported as a vocabulary without an
// ArgForm, so this type does not enforce it and the body has to.
Type benchmarkRequest() {
  return Type::record(
      {
          {"run_id", str()},
          {"repository", str()},
          {"task", str()},
          {"candidates", Type::listOf(Type::record({{"harness", str()}, {"model", str()}}, true))},
          {"timeout_seconds", Type::of(Kind::UInt)},
      },
      true);
}

// Null becomes nullopt, while an empty string stays a value; a body can tell the two apart.
std::optional<std::string> optText(const ojson& v) {
  return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
}

// T is deduced from the result and from the function pointer, so toJSON has to be a plain function
// with exactly that parameter type; a lambda would not convert during deduction. Failures bypass
// toJSON and go through failureAnswer.
template <class T>
Answer answer(const base::Result<T>& r, ojson (*toJSON)(const T&)) {
  return r ? Answer::success(toJSON(*r)) : failureAnswer(r.error());
}
ojson viewJSON(const AuthStatusView& v) { return v.toJSON(); }
ojson asIs(const ojson& v) { return v; }
// For commands whose success has nothing to report: the page gets a successful answer with the
// value null.
ojson null(const std::nullptr_t&) { return nullptr; }

// A host set in the services wins over the system's one, and bodies that need a target host ask
// here so that they agree on the machine.
targets::TargetHost targetHost(const Invocation& in) {
  return in.services.targets ? *in.services.targets : targets::system_target_host();
}

// The `client` argument, already checked against its names by the reader.
targets::DesktopClient clientArg(Invocation& in) {
  // The fallback is there to unwrap the optional; it would take effect just if the reader's names
  // and read_desktop_client disagreed.
  return targets::read_desktop_client(in.args["client"].get<std::string>()).value_or(targets::DesktopClient::Codex);
}

// A launch host from the services is used whole, its own machine included. Otherwise the system's
// launch host gets its machine from targetHost, so when only the target host is set in the
// services, launches still see the same machine as the target commands.
launch::LaunchHost launchHost(const Invocation& in) {
  if (in.services.launch) return *in.services.launch;
  auto host = launch::system_launch_host();
  host.machine = targetHost(in);
  return host;
}

// The watched terminal runs and the `language` argument of a sidecar run.
launch::SidecarRun sidecarRun(const Invocation& in) {
  // The run state comes from the shared states, so the commands that start a sidecar run work on
  // one set of terminal runs. A null language is passed on as nullopt.
  return {in.services.states->terminalRuns, optText(in.args["language"])};
}

// The `tool` argument, already checked against its names by the reader.
targets::CliTool toolArg(Invocation& in) {
  return launch::read_cli_tool(in.args["tool"].get<std::string>()).value_or(targets::CliTool::Claude);
}

// The `client` argument of the import commands, already checked by the reader.
targets::ProviderImportClient importClientArg(Invocation& in) {
  return handoff::read_provider_import_client(in.args["client"].get<std::string>())
      .value_or(targets::ProviderImportClient::Chatbox);
}

// A body that a later part of the app brings.
std::optional<Answer> notYet(Invocation&) { return unavailable(); }

}  // namespace

Type argumentType(ArgForm form) {
  switch (form) {
    case ArgForm::Text: return str();
    case ArgForm::OptText: return optStr();
    case ArgForm::OptNumber: return Type::of(Kind::OptNumber);
    // These forms differ only in their names, which oneOfNames looks up by the form itself.
    case ArgForm::DesktopClient:
    case ArgForm::DesktopInstaller:
    case ArgForm::ProviderImportClient:
    case ArgForm::WebAgent:
    case ArgForm::CliTool: return oneOfNames(form);
    case ArgForm::ChatRequest: return chatRequest();
    case ArgForm::BenchmarkRequest: return benchmarkRequest();
    // The element type comes from the menu-bar commands, next to the body that consumes it, so the
    // reader and that body are changed together.
    case ArgForm::SpendDays: return Type::listOf(menuBarSpendDayType());
    case ArgForm::SpendCurrency: return menuBarCurrencyType();
    case ArgForm::Channel: return Type::of(Kind::Channel);
  }
  // Reached by a form that has no case above, which is then read as required text.
  return str();
}

// The keys view string literals, so they stay valid as long as the map. A key must equal its table
// row's name exactly: commandTable looks bodies up by that name, and a misspelt key leaves the
// command with the notYet body. Whether a body runs on the calling thread or in a task is set by
// the row, not here.
const std::map<std::string_view, CommandBody>& commandBodies() {
  static const std::map<std::string_view, CommandBody> bodies = {
      {"auth_status",
       [](Invocation& in) -> std::optional<Answer> {
         // The auth state is one object shared with the login, logout, benchmark and web agent
         // bodies, and bodies that run as tasks may reach it at the same time.
         return answer(auth_status(*in.services.app, in.services.states->auth), viewJSON);
       }},
      {"auth_logout",
       [](Invocation& in) -> std::optional<Answer> {
         return answer(auth_logout(*in.services.app, in.services.states->auth), viewJSON);
       }},
      {"auth_login_start",
       [](Invocation& in) -> std::optional<Answer> {
         return answer(auth_login_start(*in.services.app, in.services.states->auth, *in.services.runtime,
                                        optText(in.args["api_base"])),
                       null);
       }},
      {"auth_login_cancel",
       [](Invocation& in) -> std::optional<Answer> {
         return answer(auth_login_cancel(*in.services.app, in.services.states->auth), null);
       }},
      {"account_avatar",
       [](Invocation& in) -> std::optional<Answer> { return answer(account_avatar(*in.services.app), asIs); }},
      {"account_balance",
       [](Invocation& in) -> std::optional<Answer> { return answer(account_balance(*in.services.app), asIs); }},
      {"account_overview",
       [](Invocation& in) -> std::optional<Answer> { return answer(account_overview(*in.services.app), asIs); }},
      {"account_referral",
       [](Invocation& in) -> std::optional<Answer> { return answer(account_referral(*in.services.app), asIs); }},
      {"exchange_rates",
       [](Invocation& in) -> std::optional<Answer> {
         return answer(exchange_rates(optText(in.args["api_base"])), asIs);
       }},
      {"diagnostic_chat",
       [](Invocation& in) -> std::optional<Answer> {
         return answer(diagnostic_chat(*in.services.app, in.services.states->diagnosticChat, in.args["request"]), asIs);
       }},
      {"diagnostic_chat_stream",
       [](Invocation& in) -> std::optional<Answer> {
         // run has already made this channel from the parameter named "on_event"; a different name
         // here would find no channel to dereference. The command's own answer is null on success.
         return answer(diagnostic_chat_stream(*in.services.app, in.services.states->diagnosticChat, in.args["request"],
                                              *in.channels["on_event"]),
                       null);
       }},
      {"send_feedback",
       [](Invocation& in) -> std::optional<Answer> {
         // get<std::string>() needs a string value, so this shorthand suits required text; an
         // argument that may be null goes through optText.
         auto s = [&](const char* k) { return in.args[k].get<std::string>(); };
         return answer(send_feedback(*in.services.app, s("kind"), s("content"), s("contact"), s("page")), null);
       }},
      {"computer_use_permissions",
       [](Invocation&) -> std::optional<Answer> { return Answer::code("computer_use_unsupported_platform"); }},
      {"menu_bar_spend_update",
       [](Invocation& in) -> std::optional<Answer> {
         // The whole argument object is passed because the snapshot is spread over several
         // top-level arguments, not wrapped in one.
         return menu_bar_spend_update(*in.services.app, in.services.states->menuBar, in.args);
       }},
      {"menu_bar_spend_snapshot",
       [](Invocation& in) -> std::optional<Answer> { return menu_bar_spend_snapshot(in.services.states->menuBar); }},
      {"menu_bar_main_window_open", [](Invocation&) -> std::optional<Answer> { return Answer::success(); }},
      {"menu_bar_quit",
       [](Invocation& in) -> std::optional<Answer> {
         in.services.app->exit(0);
         // No answer is sent, so the page must not wait for a reply to this call.
         return std::nullopt;
       }},
      {"relaunch_for_update",
       [](Invocation& in) -> std::optional<Answer> {
         relaunch_for_update(*in.services.app);
         // As with menu_bar_quit, the call ends without an answer.
         return std::nullopt;
       }},
      {"update_relaunch_notice",
       [](Invocation&) -> std::optional<Answer> { return Answer::success(update_relaunch_notice()); }},
      {"benchmark_run",
       [](Invocation& in) -> std::optional<Answer> {
         // The run state is shared with benchmark_cancel and benchmark_upload, which is how those
         // two reach a run started here.
         return answerOf(benchmark::benchmark_run(*in.services.app, in.services.states->benchmarkRuns,
                                                  in.services.states->auth, in.args["request"]));
       }},
      {"benchmark_cancel",
       [](Invocation& in) -> std::optional<Answer> {
         // Takes no run id, only the shared run state, and the answer is success whatever that
         // state held.
         benchmark::benchmark_cancel(in.services.states->benchmarkRuns);
         return Answer::success();
       }},
      {"benchmark_catalog",
       [](Invocation& in) -> std::optional<Answer> {
         return answerOf(benchmark::benchmark_catalog(*in.services.app));
       }},
      {"benchmark_upload",
       [](Invocation& in) -> std::optional<Answer> {
         return answerOf(benchmark::benchmark_upload(*in.services.app, in.services.states->benchmarkRuns,
                                                     in.services.states->auth, in.args["run_id"].get<std::string>()));
       }},
      {"desktop_configure",
       [](Invocation& in) -> std::optional<Answer> {
         return answerOf(targets::desktop_configure(*in.services.app, targetHost(in), clientArg(in)));
       }},
      {"list_targets",
       [](Invocation& in) -> std::optional<Answer> {
         return Answer::success(targets::list_targets(*in.services.app, targetHost(in)));
       }},
      {"open_installed_target",
       [](Invocation& in) -> std::optional<Answer> {
         return answerOf(targets::open_installed_target(targetHost(in), in.args["target_id"].get<std::string>()));
       }},
      {"desktop_open",
       [](Invocation& in) -> std::optional<Answer> {
         return answerOf(targets::desktop_open(*in.services.app, targetHost(in), clientArg(in)));
       }},
      // Terminal launches, terminals, sessions and the project folder.
      {"install_cli_tool",
       [](Invocation& in) -> std::optional<Answer> {
         return answer(launch::install_cli_tool(*in.services.app, launchHost(in), sidecarRun(in), toolArg(in),
                                                optText(in.args["terminal_id"])),
                       null);
       }},
      {"configure_and_open_cli",
       [](Invocation& in) -> std::optional<Answer> {
         // Both the folder and the terminal are optional: null reaches the launch code as nullopt,
         // not as an empty string.
         return answer(
             launch::configure_and_open_cli(*in.services.app, launchHost(in), sidecarRun(in), toolArg(in),
                                            optText(in.args["working_directory"]), optText(in.args["terminal_id"])),
             null);
       }},
      {"install_web_agent",
       [](Invocation& in) -> std::optional<Answer> {
         auto agent = targets::read_web_agent(in.args["agent"].get<std::string>());
         // A name the parser does not know ends with invalid_request, whereas toolArg and
         // clientArg fall back to a default; no agent is installed in place of the one asked for.
         if (!agent) return Answer::code("invalid_request");
         return answer(launch::install_web_agent(*in.services.app, launchHost(in), sidecarRun(in), *agent,
                                                 optText(in.args["terminal_id"])),
                       null);
       }},
      {"diagnose_target",
       [](Invocation& in) -> std::optional<Answer> {
         return answer(
             launch::diagnose_target(*in.services.app, launchHost(in), in.args["target_id"].get<std::string>(),
                                     optText(in.args["terminal_id"])),
             null);
       }},
      {"install_terminal",
       [](Invocation& in) -> std::optional<Answer> {
         return answer(launch::install_terminal(launchHost(in), in.args["terminal_id"].get<std::string>()), null);
       }},
      {"list_terminals",
       [](Invocation& in) -> std::optional<Answer> {
         // Only the machine part is needed, yet it is taken from launchHost so that the list
         // describes the machine that launches will use.
         return Answer::success(launch::list_terminals(launchHost(in).machine));
       }},
      {"active_cli_sessions",
       [](Invocation& in) -> std::optional<Answer> {
         // The sidecar path may be nullopt and is handed on as it is.
         return answerOf(launch::active_cli_sessions(launchHost(in), in.services.app->sidecarPath()));
       }},
      {"pick_project_directory",
       [](Invocation& in) -> std::optional<Answer> {
         return answerOf(
             launch::pick_project_directory(in.services.app->dialogs(), optText(in.args["default_directory"])));
       }},
      // The editor hand-off, the web agents' pages and a target's self-check.
      {"vscode_handoff_start",
       [](Invocation& in) -> std::optional<Answer> {
         return answer(handoff::vscode_handoff_start(*in.services.app, targetHost(in), *in.services.runtime), asIs);
       }},
      {"web_agent_open",
       [](Invocation& in) -> std::optional<Answer> {
         auto agent = targets::read_web_agent(in.args["agent"].get<std::string>());
         // Same rule as in install_web_agent: an unknown name is answered with invalid_request and
         // opens nothing.
         if (!agent) return Answer::code("invalid_request");
         return answer(handoff::web_agent_open(*in.services.app, targetHost(in), in.services.states->auth,
                                               in.services.states->webAgents, *agent),
                       null);
       }},
      {"target_diagnostics",
       [](Invocation& in) -> std::optional<Answer> {
         // The language is required text here, unlike the optional one that sidecarRun reads.
         return answer(
             handoff::target_diagnostics(*in.services.app, targetHost(in), in.args["target_id"].get<std::string>(),
                                         in.args["language"].get<std::string>()),
             asIs);
       }},
      // Hand-offs to other clients: import consents and links, installer downloads.
      {"provider_import_consent_create",
       [](Invocation& in) -> std::optional<Answer> {
         // The two import commands work as a pair over providerImportConsents: this one creates
         // the consent for a client, and provider_import_open gets the same state together with
         // the client and the consent token from the page.
         auto consent =
             handoff::provider_import_consent_create(in.services.states->providerImportConsents, importClientArg(in));
         // A failure is reduced to its code; the error's message is not sent.
         return consent ? Answer::success(consent->toJSON()) : Answer::code(codeOf(consent));
       }},
      {"provider_import_open",
       [](Invocation& in) -> std::optional<Answer> {
         return answerOf(handoff::provider_import_open(*in.services.app, in.services.states->providerImportConsents,
                                                       targetHost(in), importClientArg(in),
                                                       in.args["consent_token"].get<std::string>()));
       }},
      {"desktop_client_install",
       [](Invocation& in) -> std::optional<Answer> {
         auto installer = targets::read_desktop_installer(in.args["installer"].get<std::string>());
         // Checked again after the reader, so that no default installer is ever fetched for an
         // unknown name.
         if (!installer) return Answer::code("invalid_request");
         return answerOf(handoff::desktop_client_install(targetHost(in), *installer));
       }},
      // The self-updater: release notes of an offer, the check, the
      // download-and-install and the release of an offer's handle.
      {"update_release_notes",
       [](Invocation& in) -> std::optional<Answer> {
         // The notes belong to the updater's state, the same object that the check, install and
         // close commands below receive.
         return Answer::success(update_release_notes(in.args["version"].get<std::string>(),
                                                     in.args["language"].get<std::string>(),
                                                     in.services.states->updater.notes));
       }},
      {"plugin:updater|check",
       [](Invocation& in) -> std::optional<Answer> { return updater_check(in.services.states->updater, in.args); }},
      {"plugin:updater|download_and_install",
       [](Invocation& in) -> std::optional<Answer> {
         // Because the dispatcher has a spec under this name, Bridge::receive sends the call here
         // and not to platformCall, although the name starts with "plugin:".
         return updater_download_and_install(in.services.states->updater, in.args, *in.channels["on_event"]);
       }},
      {"plugin:resources|close",
       [](Invocation& in) -> std::optional<Answer> { return resource_close(in.services.states->updater, in.args); }},
  };
  return bodies;
}

std::vector<CommandSpec> commandTable() {
  std::vector<CommandSpec> specs;
  auto add = [&](const CommandRow& row) {
    // Each spec starts with the notYet body, so a row without an entry in commandBodies is still
    // found and its arguments are still read; it then answers as unavailable and not as an unknown
    // command.
    CommandSpec spec{std::string(row.name), row.runs, {}, notYet};
    for (const auto& a : row.args()) spec.params.push_back(Param{std::string(a.name), argumentType(a.type), false});
    if (auto it = commandBodies().find(row.name); it != commandBodies().end()) spec.body = it->second;
    specs.push_back(std::move(spec));
  };
  // The order matters if a name stands in both tables: find returns the first match, so the row of
  // kCommandTable would win.
  for (const auto& row : kCommandTable) add(row);
  for (const auto& row : kComponentCommandTable) add(row);
  return specs;
}

// commands_ is filled once here. find hands out pointers into it and tasks hold on to them, so the
// list must not grow or shrink afterwards.
Dispatcher::Dispatcher(Services services) : services_(services), commands_(commandTable()) {}

const CommandSpec* Dispatcher::find(const std::string& name) const {
  for (const auto& c : commands_)
    if (c.name == name) return &c;
  return nullptr;
}

void Dispatcher::run(const CommandSpec& spec, Call& call) {
  auto args = readArgs(spec.name, call.args, spec.params);
  // On bad arguments the body is not started, and the reader's message is the whole answer.
  if (!args) {
    call.respond(Answer::text(args.error().message()));
    return;
  }
  // This object lives until run returns, so a body that starts longer work must not keep a
  // reference to it.
  Invocation in{*args, services_, {}};
  for (const auto& param : spec.params) {
    // Parameters marked as platform are passed over, and so are those that are not channels.
    if (param.platform || param.type.kind != Kind::Channel) continue;
    // The page sends a channel as a number. It becomes a Channel over the call's sink, filed under
    // the parameter's name, and as a shared pointer it can outlive this run if a body keeps it.
    in.channels[param.name] = std::make_shared<Channel>((*args)[param.name].get<std::uint64_t>(), call.channelSink);
  }
  if (auto answer = spec.body(in)) call.respond(std::move(*answer));
}

// False means that the name is unknown and nothing was sent, so the caller has to reply. True
// means that the call was taken on, not that it has finished or succeeded.
bool Dispatcher::invoke_handler(Call call) {
  const CommandSpec* spec = find(call.command);
  if (!spec) return false;
  if (spec->runs == Runs::UI) {
    // Runs to its end on the calling thread, which for messages from a page is the UI thread; a
    // slow body in such a row holds up the window.
    run(*spec, call);
    return true;
  }
  // The task owns the call from here; nothing waits for it.
  services_.runtime->spawn([this, spec, call = std::move(call)]() mutable { run(*spec, call); });
  return true;
}

}  // namespace tollvane::desktop
