/*
 * Commands are called through the dispatcher with arguments as JSON text, and the answers are
 * collected and compared. One list of valid calls, with an entry for each command in the tables,
 * drives several tests: that the dispatcher serves exactly those commands, that each answers as
 * expected, and that stray keys change nothing. The other tests cover the text of argument errors,
 * the split between UI and task commands, the two commands that end the app, and channel
 * numbering. The harness has no sidecar and no installed clients, so most commands are expected to
 * fail with a particular code.
 */
#include "desktop/src/shell/dispatcher.h"

#include <gtest/gtest.h>

#include <set>

#include "desktop/src/shell_core/command_table.h"
#include "desktop/src/shell_core/message_json.h"
#include "desktop/src/targets/host.h"
#include "desktop/src/update/relaunch.h"
#include "tests/desktop/fakes.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/desktop/target_fakes.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop {
namespace {

using testing::FakeApp;
using testing::InlineRuntime;

// The app's type is a parameter so that a test can put in one that runs a script as its sidecar.
// The dispatcher is given the addresses of the members above it, so it has to stay the last of
// them.
template <class App>
struct HarnessOf {
  App app;
  ManagedStates states;
  InlineRuntime runtime;
  testing::TargetMachine machine;  // an empty machine: no client installed
  targets::TargetHost host = machine.host();
  Dispatcher dispatcher{Services{&app, &states, &runtime, &host}};

  HarnessOf() { states.updater.settings.currentVersion = "0.28.8"; }

  // Calls a command with arguments given as JSON text; the answers it got.
  std::vector<Answer> call(const std::string& cmd, const std::string& args = "{}", bool* handled = nullptr) {
    std::vector<Answer> answers;
    Call c;
    c.command = cmd;
    // The result is used without a check, so the text a test passes in must be valid JSON.
    c.args = *parseMessageJSON(args);
    c.window = "main";
    // Writes to a local vector, which works because this runtime finishes a task before
    // invoke_handler returns. With a runtime that defers tasks, the vector would be gone by the
    // time the answer came.
    c.respond = [&](Answer a) { answers.push_back(std::move(a)); };
    // Channel messages are thrown away; only the final answers count here.
    c.channelSink = [](std::uint64_t, std::uint64_t, const ojson&) {};
    // The result says whether the dispatcher took the command, which is a different matter from
    // its being answered: quitting is taken but gets no answer.
    bool h = dispatcher.invoke_handler(std::move(c));
    if (handled) *handled = h;
    return answers;
  }
};

using Harness = HarnessOf<FakeApp>;

// Leaves out the diagnostic's detail and hint, which are optional.
const char* kChat = R"({"target_id":"claude_code","messages":[{"role":"user","content":"hi"}],)"
                    R"("diagnostics":[{"section":"env","name":"node","status":"ok"}]})";
const char* kBenchmark =
    R"({"run_id":"r1","repository":"/src/p","task":"fix","candidates":[{"harness":"claude","model":"m"}],)"
    R"("timeout_seconds":600})";
// The date is a leap day, so it also has to pass as a real date wherever dates are checked.
const char* kSpend = R"({"days":[{"date":"2024-02-29","spendUsd":1.5}],"balanceUsd":12.5,"locale":"en",)"
                     R"("currency":{"code":"USD","rate":1}})";

// Stands for list_targets' answer: the 31 summaries, checked by count.
const char* kThirtyOneTargets = "<31 targets>";
// Stands for a new import consent: a fresh token, valid for 60 seconds.
const char* kNewConsent = "<a consent>";

void expectAnswer(const Answer& a, const std::string& expected) {
  if (expected == kThirtyOneTargets) {
    EXPECT_TRUE(a.value.is_array());
    EXPECT_EQ(a.value.size(), 31u);
  } else if (expected == kNewConsent) {
    // A token is new on each call, so only its length of 32 characters can be checked.
    EXPECT_EQ(a.value["token"].get<std::string>().size(), 32u);
    EXPECT_EQ(a.value["expires_in_seconds"], 60);
  } else {
    EXPECT_EQ(a.value.dump(), expected);
  }
}

// One call that the dispatcher must accept, with its expected result. `ok` is false for the many
// commands that read their arguments well and then fail for want of a sidecar or a client.
struct ValidCall {
  std::string cmd, args;
  std::string answer;  // the answer's JSON, or "" for no answer
  bool ok;
};

// Has to name each command of both tables, or the comparison of sets below fails. Adding a command
// therefore means adding a line here, with the answer it gives on an empty machine.
std::vector<ValidCall> validCalls() {
  const std::string unavailable = R"({"code":"unavailable"})";
  const std::string missing = R"({"code":"sidecar_missing"})";
  const std::string notInstalled = R"({"code":"not_installed"})";
  // Where a code differs from sidecar_missing, it shows a check that came first: exchange_rates
  // refuses its address, install_terminal its request, and provider_import_open a consent token
  // that was never given out. The two commands with an empty answer end the app and so answer
  // nothing.
  return {
      {"auth_status", "{}", missing, false},
      {"auth_logout", "{}", missing, false},
      {"auth_login_start", R"({"apiBase":null})", missing, false},
      {"auth_login_cancel", "{}", "null", true},
      {"account_avatar", "{}", missing, false},
      {"account_balance", "{}", missing, false},
      {"account_overview", "{}", missing, false},
      {"account_referral", "{}", missing, false},
      {"exchange_rates", R"({"apiBase":"http://api.example.test"})", R"({"code":"invalid_request"})", false},
      {"diagnostic_chat", std::string(R"({"request":)") + kChat + "}", missing, false},
      {"diagnostic_chat_stream", std::string(R"({"request":)") + kChat + R"(,"onEvent":"__CHANNEL__:7"})", missing,
       false},
      {"send_feedback", R"({"kind":"bug","content":"c","contact":"","page":"overview"})", missing, false},
      // An updater without mirrors or manifests: no notes, no valid manifest.
      {"update_release_notes", R"({"version":"0.29.0","language":"zh-CN"})", "null", true},
      {"vscode_handoff_start", "{}", notInstalled, false},
      {"desktop_configure", R"({"client":"codex"})", notInstalled, false},
      {"desktop_client_install", R"({"installer":"claude_desktop"})", unavailable, false},
      {"target_diagnostics", R"({"targetId":"aider","language":"en"})", missing, false},
      {"diagnose_target", R"({"targetId":"aider"})", missing, false},
      {"provider_import_open", R"({"client":"chatbox","consentToken":"00ff"})", R"({"code":"consent_required"})",
       false},
      {"web_agent_open", R"({"agent":"pi_web"})", R"({"code":"not_signed_in"})", false},
      {"install_web_agent", R"({"agent":"deepseek_harness","terminalId":null})", missing, false},
      {"pick_project_directory", "{}", unavailable, false},
      {"install_cli_tool", R"({"tool":"qwen_code","terminalId":"wt"})", missing, false},
      {"configure_and_open_cli", R"({"tool":"codex","workingDirectory":"/src"})", missing, false},
      {"install_terminal", R"({"terminalId":"wt"})", R"({"code":"invalid_request"})", false},
      {"benchmark_upload", R"({"runId":"0b0f6a3e-1c2d-4e5f-8a9b-0c1d2e3f4a5b"})", R"({"code":"not_signed_in"})", false},
      {"benchmark_catalog", "{}", missing, false},
      {"benchmark_run", std::string(R"({"request":)") + kBenchmark + "}", R"({"code":"benchmark_invalid"})", false},
      {"list_targets", "{}", kThirtyOneTargets, true},
      {"open_installed_target", R"({"targetId":"chatbox"})", notInstalled, false},
      {"desktop_open", R"({"client":"continue"})", notInstalled, false},
      {"provider_import_consent_create", R"({"client":"cherry_studio"})", kNewConsent, true},
      {"computer_use_permissions", "{}", R"({"code":"computer_use_unsupported_platform"})", false},
      {"list_terminals", "{}", "[]", true},
      {"benchmark_cancel", "{}", "null", true},
      {"active_cli_sessions", "{}", missing, false},
      {"menu_bar_spend_update", kSpend, "null", true},
      {"menu_bar_spend_snapshot", "{}",
       R"({"days":[],"balanceUsd":null,"locale":"en","currency":{"code":"USD","rate":1.0}})", true},
      {"menu_bar_main_window_open", "{}", "null", true},
      {"menu_bar_quit", "{}", "", true},
      {"relaunch_for_update", "{}", "", true},
      {"update_relaunch_notice", "{}", "false", true},
      {"plugin:updater|check", R"({"timeout":30000})",
       R"("could not fetch a valid release json from the remote: no endpoints")", false},
      {"plugin:updater|download_and_install", R"({"rid":4,"onEvent":"__CHANNEL__:2"})",
       R"("Update package is unavailable.")", false},
      {"plugin:resources|close", R"({"rid":4})", R"("resource id 4 is invalid")", false},
  };
}

TEST(Dispatcher, ServesExactlyTheTablesCommandsAsTheirRowsSay) {
  Harness h;
  // What the dispatcher serves, what the tables declare, and what the list of valid calls covers.
  // All three must be equal, so a command that is missing or left over on any side is caught.
  std::set<std::string> served, names, cases;
  for (const auto& row : kCommandTable) names.emplace(row.name);
  for (const auto& row : kComponentCommandTable) names.emplace(row.name);
  for (const auto& c : h.dispatcher.commands()) {
    served.insert(c.name);
    const CommandRow* row = findCommand(c.name);
    // The row is read on the next lines, so the test has to stop here if there is none.
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(c.runs, row->runs) << c.name;
    ASSERT_EQ(c.params.size(), row->args().size()) << c.name;
    // Parameters are compared by position, so their order has to match the table as well as their
    // names.
    for (std::size_t i = 0; i < c.params.size(); ++i) EXPECT_EQ(c.params[i].name, row->args()[i].name) << c.name;
  }
  for (const auto& c : validCalls()) cases.insert(c.cmd);
  EXPECT_EQ(served, names);
  EXPECT_EQ(cases, names);
}

TEST(Dispatcher, EveryBodyBelongsToACommandOfTheTable) {
  // Catches a body registered under a misspelt name, which no call could ever reach.
  for (const auto& [name, body] : commandBodies()) EXPECT_NE(findCommand(name), nullptr) << name;
}

TEST(Dispatcher, EachCommandReadsItsArgumentsAndAnswersOnce) {
  for (const auto& c : validCalls()) {
    SCOPED_TRACE(c.cmd);
    // Calls change the managed states, for instance the stored spend or a consent, so each one
    // starts from a new harness.
    Harness h;
    bool handled = false;
    auto answers = h.call(c.cmd, c.args, &handled);
    EXPECT_TRUE(handled);
    // The two commands that end the app must be taken but not answered, so there is nothing
    // further to compare.
    if (c.answer.empty()) {
      EXPECT_TRUE(answers.empty());
      continue;
    }
    // Stops the test on a wrong count, because the first answer is read straight after.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].ok, c.ok);
    expectAnswer(answers[0], c.answer);
  }
}

TEST(Dispatcher, ExtraKeysAndPlatformParameterNamesInTheJSONAreIgnored) {
  for (const auto& c : validCalls()) {
    // Commands without an answer leave nothing to compare with the plain call.
    if (c.answer.empty()) continue;
    SCOPED_TRACE(c.cmd);
    auto args = *parseMessageJSON(c.args);
    // The values have types that no reader could mistake for the real thing. If one of these keys
    // were read as an argument, the answer would turn into an argument error.
    args["unexpected"] = 1;
    args["state"] = "not a state";
    args["authState"] = nullptr;
    args["runs"] = ojson::array();
    args["app"] = 42;
    Harness h;
    auto answers = h.call(c.cmd, args.dump());
    ASSERT_EQ(answers.size(), 1u);
    expectAnswer(answers[0], c.answer);
  }
}

TEST(Dispatcher, ArgumentErrorsAreTheInvalidArgumentsTextNamingKeyAndCommand) {
  struct Case {
    std::string cmd, args, key, reason;
  };
  // `key` is the argument that the error must name, and `reason` a part of the text after it.
  // Top-level names are in camel case, so target_id does not count as targetId, while fields
  // inside a request keep the underscore. Unknown top-level keys are ignored, but unknown fields
  // within benchmark and spend records are refused. Repeated fields are errors, and a record given
  // as an array must have its full length.
  std::vector<Case> cases = {
      {"auth_login_start", R"({"apiBase":5})", "apiBase", "invalid type: integer `5`, expected a string or null"},
      {"exchange_rates", R"({"apiBase":[]})", "apiBase", "invalid type: sequence, expected a string or null"},
      {"send_feedback", R"({"kind":"bug","content":"c","page":"p"})", "contact",
       "command send_feedback missing required key contact"},
      {"send_feedback", R"({"kind":"bug","content":"c","contact":null,"page":"p"})", "contact",
       "invalid type: null, expected a string"},
      {"update_release_notes", R"({"version":"1"})", "language",
       "command update_release_notes missing required key language"},
      {"desktop_configure", R"({"client":"Codex"})", "client",
       "unknown variant `Codex`, expected one of `codex`, `claude`, `continue`"},
      {"desktop_client_install", R"({})", "installer", "missing required key installer"},
      {"target_diagnostics", R"({"target_id":"aider","language":"en"})", "targetId", "missing required key targetId"},
      {"install_cli_tool", R"({"tool":"vim"})", "tool", "unknown variant `vim`"},
      // The accepted names in the tools' declaration order.
      {"install_cli_tool", R"({"tool":"qwen-code"})", "tool",
       "expected one of `claude`, `codex`, `opencode`, `aider`, `goose`, `crush`, `cline`, `openclaw`, `continue`, "
       "`kilo`, `pi`, `pi_web`, `vibe`, `copilot`, `droid`, `openhands`, `forge`, `grok`, `qwen_code`, `kimi_code`, "
       "`hermes`, `librefang`, `open_webui`, `deepseek_harness`"},
      {"install_web_agent", R"({"agent":"open_webui"})", "agent",
       "unknown variant `open_webui`, expected one of `deepseek_harness`, `pi_web`"},
      {"provider_import_open", R"({"client":"lobe_hub","consentToken":"t"})", "client",
       "expected one of `cherry_studio`, `chatbox`"},
      {"configure_and_open_cli", R"({"tool":"codex","workingDirectory":1})", "workingDirectory",
       "invalid type: integer `1`"},
      {"install_terminal", R"({"terminalId":true})", "terminalId", "invalid type: boolean `true`"},
      {"diagnostic_chat", R"({"request":{"target_id":"x","messages":[]}})", "request", "missing field `diagnostics`"},
      {"diagnostic_chat", R"({"request":{"targetId":"x","messages":[],"diagnostics":[]}})", "request",
       "missing field `target_id`"},
      {"diagnostic_chat", R"({"request":{"target_id":"x","messages":[{"role":"user"}],"diagnostics":[]}})", "request",
       "missing field `content`"},
      {"diagnostic_chat", R"({"request":{"target_id":"x","target_id":"y","messages":[],"diagnostics":[]}})", "request",
       "duplicate field `target_id`"},
      {"diagnostic_chat", R"({"request":["x",[]]})", "request", "invalid length 2, expected 3 elements"},
      {"diagnostic_chat_stream", std::string(R"({"request":)") + kChat + R"(,"onEvent":"7"})", "onEvent",
       "invalid channel handle"},
      {"diagnostic_chat_stream", std::string(R"({"request":)") + kChat + "}", "onEvent",
       "missing required key onEvent"},
      {"benchmark_run",
       R"({"request":{"run_id":"r","repository":"/p","task":"t","candidates":[],"timeout_seconds":-1}})", "request",
       "invalid type: integer `-1`, expected a non-negative integer"},
      {"benchmark_run",
       R"({"request":{"run_id":"r","repository":"/p","task":"t","candidates":[],"timeout_seconds":60,"x":1}})",
       "request", "unknown field `x`"},
      {"benchmark_run",
       R"({"request":{"run_id":"r","repository":"/p","task":"t","candidates":[{"harness":"codex","model":"m","name":"n"}],"timeout_seconds":60}})",
       "request", "unknown field `name`"},
      {"benchmark_upload", R"({"run_id":"x"})", "runId", "missing required key runId"},
      {"menu_bar_spend_update", R"({"days":[],"balanceUsd":null,"locale":"en"})", "currency",
       "missing required key currency"},
      {"menu_bar_spend_update", R"({"days":{},"locale":"en","currency":{"code":"USD","rate":1}})", "days",
       "invalid type: map, expected a sequence"},
      {"menu_bar_spend_update", R"({"days":[],"balanceUsd":"1","locale":"en","currency":{"code":"USD","rate":1}})",
       "balanceUsd", "expected a number or null"},
      {"menu_bar_spend_update",
       R"({"days":[{"date":"2024-01-01","spendUsd":1,"note":"x"}],"locale":"en","currency":{"code":"USD","rate":1}})",
       "days", "unknown field `note`, expected `date` or `spendUsd`"},
      {"menu_bar_spend_update",
       R"({"days":[{"date":"2024-01-01","date":"2024-01-02","spendUsd":1}],"locale":"en","currency":{"code":"USD","rate":1}})",
       "days", "duplicate field `date`"},
      {"menu_bar_spend_update", R"({"days":[{"date":"2024-01-01"}],"locale":"en","currency":{"code":"USD","rate":1}})",
       "days", "missing field `spendUsd`"},
      {"menu_bar_spend_update", R"({"days":[],"locale":"en","currency":{"code":"USD","rate":"1"}})", "currency",
       "invalid type: string \"1\", expected a number"},
      {"menu_bar_spend_update", R"({"days":[],"locale":"en","currency":["USD"]})", "currency",
       "invalid length 1, expected 2 elements"},
      {"menu_bar_spend_update", R"({"days":[],"locale":7,"currency":{"code":"USD","rate":1}})", "locale",
       "invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.args);
    Harness h;
    auto answers = h.call(c.cmd, c.args);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_FALSE(answers[0].ok);
    // An argument error is plain text, whereas codes such as sidecar_missing come as objects. This
    // is how a failure to read the arguments is told apart from a body that ran and failed.
    ASSERT_TRUE(answers[0].value.is_string()) << answers[0].value.dump();
    std::string text = answers[0].value.get<std::string>();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The reason may stand anywhere after it.
    EXPECT_EQ(text.rfind("invalid args `" + c.key + "` for command `" + c.cmd + "`: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  }
}

TEST(Dispatcher, ArgumentErrorStopsTheBody) {
  Harness h;
  // Days and locale are fine and only the currency is missing, so the command must stop before it
  // uses the arguments it could read.
  h.call("menu_bar_spend_update", R"({"days":[],"locale":"en"})");
  auto snap = h.call("menu_bar_spend_snapshot");
  EXPECT_TRUE(h.app.emitted.empty());
  EXPECT_EQ(snap[0].value["days"].size(), 0u);
}

TEST(Dispatcher, RecordsMayBeGivenAsArraysOfTheirFieldsInDeclarationOrder) {
  Harness h;
  // An array stands for each record, nested ones included: the request, its message and its
  // diagnostic. Getting sidecar_missing and not an argument error shows that all of it was read
  // and the body was reached.
  auto a = h.call("diagnostic_chat", R"({"request":["claude_code",[["user","hi"]],[["node","ok",null,"env",null]]]})");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].value.dump(), R"({"code":"sidecar_missing"})");
  // Balance is left out altogether; unlike a missing currency this is no error, and the snapshot
  // shows it as null.
  auto b = h.call("menu_bar_spend_update",
                  R"({"days":[["2024-01-01",2],["2024-01-02",3.25]],"locale":"ja","currency":["JPY",150]})");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_TRUE(b[0].ok) << b[0].value.dump();
  auto snap = h.call("menu_bar_spend_snapshot");
  // Whole numbers come back with a decimal part, 2 as 2.0 and 150 as 150.0, because amounts and
  // rates are kept as floating point. The arrays sent in come back as objects with named fields.
  EXPECT_EQ(snap[0].value.dump(),
            R"({"days":[{"date":"2024-01-01","spendUsd":2.0},{"date":"2024-01-02","spendUsd":3.25}],)"
            R"("balanceUsd":null,"locale":"ja","currency":{"code":"JPY","rate":150.0}})");
}

TEST(Dispatcher, ComputerUsePermissionsFailsWhateverItIsGiven) {
  // The command reads no arguments, so even an array in place of an object does not lead to an
  // argument error.
  for (const char* args : {"{}", R"({"x":1})", R"({"request":null})", "[]"}) {
    Harness h;
    auto a = h.call("computer_use_permissions", args);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].value.dump(), R"({"code":"computer_use_unsupported_platform"})");
  }
}

TEST(Dispatcher, NamesMatchExactlyAndCaseSensitively) {
  // A trailing space or a hyphen is enough to miss. The last name is answered by the bridge and
  // not by the dispatcher, so it counts as unknown here.
  for (const char* name : {"Auth_Status", "AUTH_STATUS", "auth-status", "auth_status ", "", "plugin:app|version"}) {
    Harness h;
    // Starts as true so that the false expected below can only have come from the call.
    bool handled = true;
    auto a = h.call(name, "{}", &handled);
    EXPECT_FALSE(handled) << name;
    EXPECT_TRUE(a.empty()) << name;
  }
}

// Holds tasks until the test runs them.
struct DeferredRuntime : Runtime {
  std::vector<std::function<void()>> tasks;
  void spawn(std::function<void()> t) override { tasks.push_back(std::move(t)); }
};

TEST(Dispatcher, TaskCommandsReturnAtOnceAndAnswerFromTheirTask) {
  FakeApp app;
  ManagedStates states;
  DeferredRuntime runtime;
  Dispatcher d(Services{&app, &states, &runtime});
  for (const auto& spec : d.commands()) {
    SCOPED_TRACE(spec.name);
    // These two end the app and never answer, so the counts below would not hold for them.
    if (spec.name == "menu_bar_quit" || spec.name == "relaunch_for_update") continue;
    std::vector<Answer> answers;
    Call c;
    c.command = spec.name;
    // Unreadable arguments: a task answers the argument error from its task.
    c.args = ojson::object();
    c.respond = [&](Answer a) { answers.push_back(std::move(a)); };
    // Tasks from the round before refer to answers that no longer exist. Clearing them also makes
    // the first task in the list the current command's.
    runtime.tasks.clear();
    ASSERT_TRUE(d.invoke_handler(std::move(c)));
    // A UI command has answered by the time invoke_handler returns and leaves no task behind.
    if (spec.runs == Runs::UI) {
      EXPECT_TRUE(runtime.tasks.empty());
      EXPECT_EQ(answers.size(), 1u);
    } else {
      ASSERT_EQ(runtime.tasks.size(), 1u);
      // Nothing may be answered before the task has run, not even an error in the arguments; the
      // answer comes when the test runs the task by hand.
      EXPECT_TRUE(answers.empty());
      runtime.tasks[0]();
      EXPECT_EQ(answers.size(), 1u);
    }
  }
}

TEST(Dispatcher, QuitEndsTheAppWithStatusZeroAndIsNotAnswered) {
  Harness h;
  EXPECT_TRUE(h.call("menu_bar_quit").empty());
  EXPECT_EQ(h.app.exitStatus, 0);
}

TEST(Dispatcher, RelaunchStartsTheAppAgainWithUpdatedAndExitsEvenWhenTheStartFails) {
  Harness h;
  h.app.args = {"/opt/tc/tollvane_connect", "--updated", "x y"};
  EXPECT_TRUE(h.call("relaunch_for_update").empty());
  ASSERT_EQ(h.app.restarts.size(), 1u);
  // The program's own path is dropped, the other arguments are kept in order, and --updated is
  // added at the end even when it is already there. The argument with a space in it stays one
  // argument.
  EXPECT_EQ(h.app.restarts[0], (std::vector<std::string>{"--updated", "x y", "--updated"}));
  EXPECT_EQ(h.app.exitStatus, 0);
}

TEST(Dispatcher, ChannelMessagesAreNumberedFromZeroPerChannel) {
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> sent;
  Channel::Sink sink = [&](std::uint64_t ch, std::uint64_t seq, const ojson& m) {
    sent.emplace_back(ch, seq, m.dump());
  };
  // Both channels share a sink but count for themselves: channel 3 sends 0 and then 1, and the
  // message of channel 9 between them is its own number 0.
  Channel a(3, sink), b(9, sink);
  a.send(ojson("x"));
  b.send(ojson(1));
  a.send(ojson::object());
  EXPECT_EQ(sent, (std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>>{
                      {3, 0, "\"x\""}, {9, 0, "1"}, {3, 1, "{}"}}));
}

// A failure that comes with a cause carries it to the page beside its code.
TEST(Dispatcher, AnAccountFailuresCauseGoesBesideItsCode) {
  testsupport::TempDir dir;
  // Uses the app that starts a script, since the plain fake has no sidecar and would answer
  // sidecar_missing before any cause could be read.
  HarnessOf<testing::SidecarApp> h;
  // After the marker come the code and then the cause, parted by a colon: unavailable:refused
  // turns into the two fields checked below.
  h.app.program = testing::writeScript(dir / "tollvane-sidecar",
                                       "echo 'Error: TOLLVANE_STATUS_ERROR:unavailable:refused' >&2; exit 1");
  for (const char* cmd : {"account_balance", "account_overview", "account_referral"}) {
    auto answers = h.call(cmd);
    ASSERT_EQ(answers.size(), 1u) << cmd;
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(answers[0].value.dump(), R"({"code":"unavailable","cause":"refused"})") << cmd;
  }
}

}  // namespace
}  // namespace tollvane::desktop
