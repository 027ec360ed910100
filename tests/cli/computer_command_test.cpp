// `tollvane computer`: the option rules (tables of words and what they give),
// the pre-scans for help and JSON, text from standard input, the JSON
// envelope and plain layouts of every result and error, the help texts, and
// every subcommand against the service of this build.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/strings.h"
#include "cli/cmd/computer/computer.h"
#include "cli/cmd/computer/options.h"
#include "cli/cmd/computer/output.h"
#include "cli/internal/computeruse/errors.h"
#include "fake_context.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd::computer {
namespace {

namespace fs = std::filesystem;
using computeruse::ActionRequest;
using computeruse::StateRequest;

const char kUnsupported[] = "computer use is currently supported on macOS; this build is running on windows";

// Records what the command asked for and answers with a scripted result.
class RecordingService : public commandService {
 public:
  std::vector<std::string> calls;
  std::vector<StateRequest> states;
  std::vector<ActionRequest> actions;
  base::Error fail;
  std::string png = "PNGDATA";
  std::vector<computeruse::App> apps;
  std::vector<computeruse::Window> windows;
  computeruse::State state;

  template <class T>
  base::Result<T> answer(const std::string& call, T value) {
    calls.push_back(call);
    if (fail) return fail;
    return value;
  }
  base::Result<computeruse::Capabilities> Capabilities(const base::Context&) override {
    computeruse::Capabilities c;
    c.Provider = "rec";
    return answer("capabilities", c);
  }
  base::Result<computeruse::PermissionStatus> Permissions(const base::Context&) override {
    return answer("permissions", computeruse::PermissionStatus{"granted", "unknown", "denied"});
  }
  base::Result<std::vector<computeruse::App>> ListApps(const base::Context&) override {
    return answer("list-apps", apps);
  }
  base::Result<std::vector<computeruse::Window>> ListWindows(const base::Context&, const std::string& app) override {
    return answer("list-windows " + app, windows);
  }
  base::Result<computeruse::State> GetAppState(const base::Context&, const StateRequest& r) override {
    states.push_back(r);
    return answer("get-app-state", state);
  }
  base::Result<std::string> Screenshot(const base::Context&, const StateRequest& r) override {
    states.push_back(r);
    return answer("screenshot", png);
  }
  base::Result<computeruse::State> Perform(const base::Context&, const ActionRequest& r) override {
    actions.push_back(r);
    return answer("perform " + r.Kind, state);
  }
};

struct Ran {
  base::Error err;
  std::string out;
};

Ran runWith(RecordingService& svc, const std::vector<std::string>& words, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out;
  base::Error err = run(base::Context(), words, svc, in, out);
  return {err, out.str()};
}

struct ParseCase {
  std::vector<std::string> words;
  std::string error;      // "" for success
  bool envelope = false;  // whether JSON output was written
};

// Every case is run against the recording service; an error case must not
// reach it, and JSON is wanted exactly where the envelope is expected.
TEST(ComputerCommand, OptionRules) {
  const ParseCase cases[] = {
      {{"--json", "capabilities"}, "unknown computer command \"--json\""},
      {{"Capabilities"}, "unknown computer command \"Capabilities\""},
      {{"frob", "--json"}, "unknown computer command \"frob\"", true},
      {{"frob", "--app", "--json"}, "unknown computer command \"frob\""},  // --json is --app's value
      {{"capabilities", "extra", "--json"}, "unexpected arguments: extra --json", true},
      {{"capabilities", "--json=maybe"}, "invalid boolean value \"maybe\" for -json: parse error"},
      {{"capabilities", "--json=false", "x"}, "unexpected arguments: x"},
      {{"capabilities", "-json=0", "x", "--json=T"}, "unexpected arguments: x --json=T", true},
      {{"capabilities", "---json"}, "bad flag syntax: ---json"},
      {{"capabilities", "-=x"}, "bad flag syntax: -=x"},
      {{"capabilities", "--app=x"}, "flag provided but not defined: -app"},
      {{"list-windows", "--window-index", "1", "--app", "Notes"}, "flag provided but not defined: -window-index"},
      {{"list-windows", "--app"}, "flag needs an argument: -app"},
      {{"list-windows", "--app", "  "}, "list-windows requires --app"},
      {{"list-windows", "--json", "--app="}, "list-windows requires --app", true},
      {{"get-app-state", "--app", " "}, "--app is required"},
      {{"get-app-state", "--app", "Notes", "--window-index", "-1"}, "--window-index must be zero or greater"},
      {{"get-app-state", "--app", "Notes", "--window-index", "0", "--window-id", "-5"},
       "--window-id and --window-index are mutually exclusive"},
      {{"get-app-state", "--app", "Notes", "--window-id", "0x10"},
       "invalid value \"0x10\" for flag -window-id: parsing \"0x10\": invalid syntax"},
      {{"get-app-state", "--app", "N", "--window-index=99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -window-index: parsing \"99999999999999999999\": value out "
       "of range"},
      {{"get-app-state", "--json", "--app", "N", "--window-index", "x"},
       "invalid value \"x\" for flag -window-index: parsing \"x\": invalid syntax",
       true},
      {{"screenshot", "--app", "Notes"}, "screenshot requires --out <path> unless --json is used"},
      {{"screenshot", "--app", "Notes", "--out", " "}, "screenshot requires --out <path> unless --json is used"},
      {{"click", "--app", "Notes"}, "click requires exactly one of --element-index or --x with --y"},
      {{"click", "--app", "Notes", "--element-index", "1", "--x", "1", "--y", "2"},
       "click requires exactly one of --element-index or --x with --y"},
      {{"click", "--app", "Notes", "--x", "1", "--text", "hi"}, "click does not accept --text"},
      {{"click", "--app", "Notes", "--text", "--help"}, "click does not accept --text"},
      {{"click", "--text", "a", "--value=", "--json"}, "click does not accept --text", true},
      {{"hotkey", "--x", "1", "--amount", "3"}, "hotkey does not accept --amount"},
      {{"hotkey", "--app", "Notes", "--modifiers", "cmd"}, "hotkey does not accept --modifiers"},
      {{"type-text", "--text-stdin=false", "--app", "N"}, "--text or --text-stdin is required"},
      {{"click", "--app", "N", "--element-index", "1", "--mouse-button", "Left"},
       "--mouse-button must be left, right, or middle"},
      {{"click", "--app", "N", "--element-index", "1", "--click-count", "0"}, "--click-count must be positive"},
      {{"hotkey", "--app", "N", "--key", " "}, "hotkey requires --key"},
      {{"press-key", "--app", "N"}, "press-key requires --key"},
      {{"scroll", "--app", "N", "--direction", "Up", "--element-index", "1"},
       "scroll requires --direction up, down, left, or right"},
      {{"scroll", "--app", "N", "--direction", "up", "--x", "1"},
       "scroll requires exactly one of --element-index or --x with --y"},
      {{"scroll", "--app", "N", "--direction", "up", "--amount", "0x"},
       "invalid value \"0x\" for flag -amount: parse error"},
      {{"scroll", "--app", "N", "--direction", "up", "--amount", "1e3"},
       "invalid value \"1e3\" for flag -amount: parse error"},
      {{"drag", "--app", "N", "--from-element-index", "1"},
       "drag requires either --from-element-index with --to-element-index or all four coordinate flags"},
      {{"drag", "--app", "N", "--from-element-index", "1", "--to-element-index", "2", "--from-x", "1", "--from-y", "1",
        "--to-x", "1", "--to-y", "1"},
       "drag requires either --from-element-index with --to-element-index or all four coordinate flags"},
      {{"set-value", "--app", "N", "--value", "v"}, "set-value requires --element-index"},
      {{"perform-secondary-action", "--app", "N", "--element-index", "2", "--action", " "},
       "perform-secondary-action requires --element-index and --action"},
      {{"type-text", "--app", "N", "--text", ""}, "--text must not be empty"},
      {{"paste-text", "--app", "N", "--text", "a", "--text-stdin"}, "--text and --text-stdin are mutually exclusive"},
      {{"set-value", "--app", "N", "--value-stdin", "--value", "", "--element-index", "1"},
       "--value and --value-stdin are mutually exclusive"},
      {{"paste-text", "--app", "N", "--text-stdin"}, "stdin is empty"},
      // Accepted by the command (the service applies its own rules).
      {{"capabilities"}, ""},
      {{"capabilities", "-json", "--", "ignored"}, "unexpected arguments: ignored", true},
      {{"capabilities", "--json", "--"}, "", true},
      {{"capabilities", "-help", "anything", "goes"}, ""},
      {{"list-apps", "--h=1"}, ""},
      {{"click", "--app", "N", "--element-index", "3"}, ""},
      {{"click", "--app", "N", "--element-index", "3", "--x", "9"}, ""},  // a lone --x is the service's business
      {{"click", "--app", "N", "--x", "+1", "--y", "-2", "--modifiers", "whatever"}, ""},
      {{"set-value", "--app", "N", "--value", "", "--element-index", "1"}, ""},
      {{"set-value", "--app", "N", "--value-stdin", "--element-index", "1"}, ""},
      {{"scroll", "--app", "N", "--direction", "down", "--element-index", "-4", "--amount", "0b1_0"}, ""},
      {{"drag", "--app", "N", "--from-x", "1", "--from-y", "1", "--to-x", "1", "--to-y", "1"}, ""},
      {{"screenshot", "--app", "N", "--json"}, "", true},
      {{"get-app-state", "-app", "N", "-window-id", "-5", "-session", "a b", "--no-screenshot=true"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::join(c.words, " "));
    RecordingService svc;
    Ran r = runWith(svc, c.words);
    if (c.error.empty()) {
      EXPECT_FALSE(r.err) << r.err.message();
      EXPECT_EQ(svc.calls.size(), 1u);
    } else {
      EXPECT_EQ(r.err.message(), c.error);
      EXPECT_EQ(computeruse::ErrorCode(r.err), "invalid_argument");
      EXPECT_TRUE(svc.calls.empty());
    }
    if (c.envelope) {
      ASSERT_FALSE(r.out.empty());
      EXPECT_EQ(r.out.rfind("{\"ok\":", 0), 0u) << r.out;
      if (!c.error.empty()) {
        EXPECT_EQ(r.out, "{\"ok\":false,\"error\":{\"code\":\"invalid_argument\",\"message\":" +
                             base::goQuoteJSON(c.error) + "}}\n");
      }
    } else if (!c.error.empty()) {
      EXPECT_EQ(r.out, "") << "nothing printed on failure in plain mode";
    }
  }
}

TEST(ComputerCommand, RequestsCarryTheOptionsUnchanged) {
  RecordingService svc;
  ASSERT_FALSE(runWith(svc, {"click", "--app", " Notes ", "--x", "3", "--y=4", "--mouse-button", "right",
                             "--click-count", "2", "--modifiers", "cmd+shift", "--restore-window", "--session", "s-1",
                             "--no-screenshot", "--window-id", "77"})
                   .err);
  ASSERT_EQ(svc.actions.size(), 1u);
  const ActionRequest& a = svc.actions[0];
  EXPECT_EQ(a.App, " Notes ");
  EXPECT_EQ(a.Kind, "click");
  EXPECT_EQ(a.X, 3);
  EXPECT_EQ(a.Y, 4);
  EXPECT_FALSE(a.ElementIndex);
  EXPECT_FALSE(a.WindowIndex);
  EXPECT_EQ(a.WindowID, 77);
  EXPECT_EQ(a.MouseButton, "right");
  EXPECT_EQ(a.ClickCount, 2);
  EXPECT_EQ(a.Modifiers, "cmd+shift");
  EXPECT_TRUE(a.RestoreWindow);
  EXPECT_TRUE(a.NoScreenshot);
  EXPECT_EQ(a.SessionID, "s-1");
  EXPECT_EQ(a.Amount, 600);
  EXPECT_EQ(a.Text, "");

  ASSERT_FALSE(runWith(svc, {"scroll", "--app", "N", "--direction", "left", "--x", "1", "--y", "2", "--amount", "0x10",
                             "--amount", "0o17"})
                   .err);
  EXPECT_EQ(svc.actions[1].Amount, 15) << "a repeated option keeps its last value";

  ASSERT_FALSE(runWith(svc, {"get-app-state", "--app", "Notes", "--window-index", "+2", "--session", "x"}).err);
  ASSERT_EQ(svc.states.size(), 1u);
  EXPECT_EQ(svc.states[0].WindowIndex, 2);
  EXPECT_FALSE(svc.states[0].NoScreenshot);
  EXPECT_EQ(svc.states[0].SessionID, "x");

  ASSERT_FALSE(runWith(svc, {"list-windows", "--app", " Notes "}).err);
  EXPECT_EQ(svc.calls.back(), "list-windows  Notes ");

  // A help word the pre-scan does not see ends parsing with what came before.
  ASSERT_FALSE(runWith(svc, {"press-key", "--app", "N", "--key", "a", "-help", "--bogus"}).err);
  EXPECT_EQ(svc.actions.back().Key, "a");
}

TEST(ComputerCommand, TextFromStandardInput) {
  RecordingService svc;
  const std::string limit(16384, 'x');
  ASSERT_FALSE(runWith(svc, {"type-text", "--app", "N", "--text-stdin"}, limit + "").err);
  EXPECT_EQ(svc.actions.back().Text, limit);
  Ran r = runWith(svc, {"type-text", "--app", "N", "--text-stdin"}, limit + "y");
  EXPECT_EQ(r.err.message(), "stdin exceeds 16384 bytes");
  ASSERT_FALSE(runWith(svc, {"paste-text", "--app", "N", "--text-stdin"}, "  line\n").err);
  EXPECT_EQ(svc.actions.back().Text, "  line\n") << "no trimming";
  ASSERT_FALSE(runWith(svc, {"set-value", "--app", "N", "--element-index", "1", "--value-stdin"}, "").err);
  EXPECT_EQ(svc.actions.back().Text, "");
  // Standard input is read before the kind's own checks.
  std::istringstream in("typed");
  std::ostringstream out;
  base::Error e = run(base::Context(), {"set-value", "--app", "N", "--value-stdin"}, svc, in, out);
  EXPECT_EQ(e.message(), "set-value requires --element-index");
  EXPECT_TRUE(in.eof());
  ASSERT_FALSE(runWith(svc, {"type-text", "--app", "N", "--text", "-dash"}).err);
  EXPECT_EQ(svc.actions.back().Text, "-dash");
}

TEST(ComputerCommand, HelpBeforeAnyParsing) {
  RecordingService svc;
  for (std::vector<std::string> words : {std::vector<std::string>{}, {"help"}, {"--help", "x"}, {"-h", "--json"}}) {
    Ran r = runWith(svc, words);
    EXPECT_FALSE(r.err);
    EXPECT_EQ(r.out.rfind("Usage: tollvane computer <command> [flags]\n\nCommands:\n", 0), 0u) << r.out;
  }
  Ran click = runWith(svc, {"click", "--app", "Notes", "--text", "hello", "--help"});
  EXPECT_FALSE(click.err);
  EXPECT_EQ(click.out.rfind("Usage: tollvane computer click [flags]\n", 0), 0u);
  Ran wrong = runWith(svc, {"frob", "--json", "-h"});
  EXPECT_EQ(wrong.err.message(), "unknown computer command \"frob\"");
  EXPECT_EQ(wrong.out, "") << "never an envelope for an unknown help";
  Ran afterDashes = runWith(svc, {"capabilities", "--", "--help"});
  EXPECT_EQ(afterDashes.err.message(), "unexpected arguments: --help");
  EXPECT_TRUE(svc.calls.empty());
}

TEST(ComputerCommand, PreScans) {
  EXPECT_TRUE(helpRequested({"--app", "x", "-h"}));
  EXPECT_FALSE(helpRequested({"--app", "-h"}));
  EXPECT_FALSE(helpRequested({"-app", "--help"}));
  EXPECT_TRUE(helpRequested({"-app=x", "--help"}));
  EXPECT_TRUE(helpRequested({"--no-screenshot", "--help"}));
  EXPECT_FALSE(helpRequested({"--", "--help"}));
  EXPECT_TRUE(helpRequested({"plain", "--help"}));
  EXPECT_FALSE(helpRequested({"-help", "--h"}));
  EXPECT_TRUE(jsonRequested({"--json=1", "--json=nope"}));
  EXPECT_FALSE(jsonRequested({"--json", "-json=F"}));
  EXPECT_FALSE(jsonRequested({"--out", "--json"}));
  EXPECT_TRUE(jsonRequested({"--window-index", "2", "-json"}));
  EXPECT_FALSE(jsonRequested({"---json"}));
}

TEST(ComputerCommand, EnvelopeAndPlainResults) {
  RecordingService svc;
  Ran caps = runWith(svc, {"capabilities", "--json"});
  EXPECT_EQ(caps.out.rfind(R"({"ok":true,"result":{"provider":"rec","providerVersion":"","protocolVersion":0,)", 0), 0u)
      << caps.out;
  Ran plain = runWith(svc, {"permissions"});
  EXPECT_EQ(plain.out,
            "{\n  \"accessibility\": \"granted\",\n  \"automation\": \"unknown\",\n  \"screenshot\": \"denied\"\n}\n");

  svc.apps = {{"Notes\x1b[31m\nX", "com.apple.Notes", 5, true, 2}, {"Bare", "", 6, false, 0}};
  EXPECT_EQ(runWith(svc, {"list-apps"}).out,
            "Notes "
            "X\tbundle=com.apple.Notes\tpid=5\twindows=2\tfrontmost=true\nBare\tbundle=\tpid=6\twindows=0\tfrontmost="
            "false\n");
  EXPECT_EQ(
      runWith(svc, {"list-apps", "--json"}).out,
      "{\"ok\":true,\"result\":[{\"name\":\"Notes\\u001b[31m\\nX\",\"bundleId\":\"com.apple.Notes\",\"pid\":5,"
      "\"frontmost\":true,\"windowCount\":2},{\"name\":\"Bare\",\"pid\":6,\"frontmost\":false,\"windowCount\":0}]}\n");
  svc.apps.clear();
  EXPECT_EQ(runWith(svc, {"list-apps"}).out, "");
  EXPECT_EQ(runWith(svc, {"list-apps", "--json"}).out, "{\"ok\":true,\"result\":[]}\n");

  svc.windows = {{7, 0, "Doc\x1b]0;x\x07\r\n<b>", {-3.5, 2.5, 10.5, 11.5}, true, "fp"}};
  EXPECT_EQ(runWith(svc, {"list-windows", "--app", "N"}).out, "[0]\tid=7\tDoc  <b>\tframe=-4,2 10x12\tfocused=true\n");

  svc.state.Snapshot.TreeText = "window\n  button \x1b[1m";
  svc.state.Screenshot = computeruse::ScreenshotAttachment{"/tmp/s/1.png", "png", 3, 4};
  EXPECT_EQ(runWith(svc, {"get-app-state", "--app", "N"}).out,
            "window\n  button \x1b[1m\nscreenshot: /tmp/s/1.png (3x4)\n");
  svc.state.RefreshError = computeruse::Error{"window_stale", "gone\x1b[2J"};
  EXPECT_EQ(runWith(svc, {"press-key", "--app", "N", "--key", "a"}).out,
            "window\n  button \x1b[1m\nAction completed; refreshed state unavailable: gone\n");
  svc.state = {};
  svc.state.ScreenshotError = computeruse::Error{"internal_error", "no\rcapture"};
  EXPECT_EQ(runWith(svc, {"get-app-state", "--app", "N"}).out, "screenshot unavailable: no capture\n");
}

TEST(ComputerCommand, ScreenshotToFileOrBase64) {
  testsupport::TempDir tmp;
  RecordingService svc;
  const std::string path = (tmp / "shot.png").string();
  Ran plain = runWith(svc, {"screenshot", "--app", "N", "--out", path});
  ASSERT_FALSE(plain.err) << plain.err.message();
  EXPECT_EQ(plain.out, "wrote 7 bytes to " + path + "\n");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PNGDATA");
  EXPECT_FALSE(svc.states.at(0).NoScreenshot);

  Ran both = runWith(svc, {"screenshot", "--app", "N", "--out", path, "--json"});
  EXPECT_EQ(both.out, "{\"ok\":true,\"result\":{\"bytes\":7,\"path\":" + base::goQuoteJSON(path) + "}}\n");
  Ran inline64 = runWith(svc, {"screenshot", "--app", "N", "--json"});
  EXPECT_EQ(inline64.out, "{\"ok\":true,\"result\":{\"bytes\":7,\"png\":\"" + base::base64Encode("PNGDATA") + "\"}}\n");

  Ran bad = runWith(svc, {"screenshot", "--app", "N", "--out", (tmp / "no" / "dir.png").string(), "--json"});
  EXPECT_EQ(computeruse::ErrorCode(bad.err), "invalid_argument");
  EXPECT_EQ(bad.err.message().rfind("write screenshot file: ", 0), 0u) << bad.err.message();
  EXPECT_EQ(
      bad.out.rfind("{\"ok\":false,\"error\":{\"code\":\"invalid_argument\",\"message\":\"write screenshot file: ", 0),
      0u);
}

TEST(ComputerCommand, ServiceErrorsPassThroughUnchanged) {
  RecordingService svc;
  svc.fail = computeruse::NewError("app_stale", "changed <now> & then");
  Ran r = runWith(svc, {"get-app-state", "--app", "N", "--json"});
  EXPECT_EQ(r.err.message(), "changed <now> & then");
  EXPECT_EQ(
      r.out,
      "{\"ok\":false,\"error\":{\"code\":\"app_stale\",\"message\":\"changed \\u003cnow\\u003e \\u0026 then\"}}\n");
  svc.fail = base::wrap(computeruse::NewError("window_stale", "inner"), "outer");
  EXPECT_EQ(runWith(svc, {"list-apps", "--json"}).out,
            "{\"ok\":false,\"error\":{\"code\":\"window_stale\",\"message\":\"inner\"}}\n");
  svc.fail = base::Error::New("plain \u2028 failure");
  EXPECT_EQ(runWith(svc, {"list-apps", "--json"}).out,
            "{\"ok\":false,\"error\":{\"code\":\"internal_error\",\"message\":\"plain \\u2028 failure\"}}\n");
  EXPECT_EQ(runWith(svc, {"list-apps"}).out, "");
}

TEST(ComputerCommand, WriteErrorsAreReturned) {
  RecordingService svc;
  std::istringstream in;
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_TRUE(run(base::Context(), {"capabilities", "--json"}, svc, in, out));
  EXPECT_TRUE(run(base::Context(), {}, svc, in, out));
  EXPECT_TRUE(run(base::Context(), {"click", "-h"}, svc, in, out));
  svc.fail = base::Error::New("the service's own");
  EXPECT_NE(run(base::Context(), {"list-apps", "--json"}, svc, in, out).message(), "the service's own")
      << "the write error wins";
  EXPECT_EQ(renderPlain(out, "list-apps", std::monostate{}).message(),
            "computer list-apps returned unsupported result type <nil>");
}

std::string help(const std::string& sub) {
  std::ostringstream out;
  EXPECT_FALSE(writeSubcommandHelp(out, sub));
  return out.str();
}

TEST(ComputerHelp, Layouts) {
  EXPECT_EQ(help("click"),
            "Usage: tollvane computer click [flags]\n"
            "\n"
            "Flags:\n"
            "  --app <selector>       App name, bundle ID, or pid:<number> (required)\n"
            "  --window-index <n>     Select an index from list-windows\n"
            "  --window-id <id>       Select a window by id from list-windows (instead of --window-index)\n"
            "  --session <id>         Namespace the element-index cache for a concurrent workflow (letters, digits, "
            "'-', '_', '.')\n"
            "  --element-index <n>    Element from the latest state\n"
            "  --x <n> --y <n>        Window-local point instead of an element\n"
            "  --mouse-button <btn>   left (default), right, or middle\n"
            "  --click-count <n>      Clicks to synthesize, e.g. 2 for a double-click\n"
            "  --modifiers <chord>    Modifier keys held only for this click, e.g. cmd or cmd+shift\n"
            "  --restore-window       Bring the target window forward first; do not fail the action if that is not "
            "possible\n"
            "  --no-screenshot        Skip the window screenshot normally attached to the result\n"
            "  --json                 Print a machine-readable envelope\n");
  const std::string drag = help("drag");
  EXPECT_NE(drag.find("  --from-element-index <n> --to-element-index <n>\n" + std::string(25, ' ') +
                      "Drag between elements\n"
                      "  --from-x <n> --from-y <n> --to-x <n> --to-y <n>\n" +
                      std::string(25, ' ') + "Drag between window-local points\n  --restore-window"),
            std::string::npos)
      << drag;
  EXPECT_EQ(help("list-apps"),
            "Usage: tollvane computer list-apps [flags]\n\nFlags:\n  --json                 Print a machine-readable "
            "envelope\n");
  EXPECT_EQ(help("screenshot"),
            "Usage: tollvane computer screenshot [flags]\n\nFlags:\n"
            "  --app <selector>       App name, bundle ID, or pid:<number> (required)\n"
            "  --window-index <n>     Select an index from list-windows\n"
            "  --window-id <id>       Select a window by id from list-windows (instead of --window-index)\n"
            "  --session <id>         Namespace the element-index cache for a concurrent workflow (letters, digits, "
            "'-', '_', '.')\n"
            "  --out <path>           Write the PNG to this file\n"
            "  --json                 Print a machine-readable envelope\n");
  EXPECT_NE(help("set-value")
                .find("  --element-index <n>    Editable element from the latest state\n"
                      "  --value <text>         Value to set\n"
                      "  --value-stdin          Read the value from stdin\n"),
            std::string::npos);
  EXPECT_NE(help("paste-text")
                .find("  --text <text>          Text to paste at the focused receiver\n"
                      "  --text-stdin           Read text from stdin\n"),
            std::string::npos);
  EXPECT_NE(help("scroll").find("  --direction <dir>      Scroll up, down, left, or right\n"
                                "  --amount <pixels>      Scroll distance (default 600)\n"),
            std::string::npos);
  std::ostringstream out;
  base::Error e = writeSubcommandHelp(out, "Click");
  EXPECT_EQ(e.message(), "unknown computer command \"Click\"");
  EXPECT_EQ(out.str(), "");
}

TEST(ComputerHelp, GeneralUsage) {
  std::ostringstream out;
  ASSERT_FALSE(writeGeneralUsage(out));
  const std::string text = out.str();
  EXPECT_NE(text.find("\n  capabilities                  Show provider and supported operations\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  perform-secondary-action      Run a listed accessibility action\n\n"
                      "Use 'tollvane computer <command> --help' for command flags. Add --json for machine-readable "
                      "output.\n"),
            std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20);
}

// The whole command as the entry runs it, on this build's service.
struct BuildCase {
  std::vector<std::string> words;
  std::string error;
};

TEST(ComputerOnThisBuild, EverySubcommandAfterItsChecks) {
  const BuildCase cases[] = {
      {{"permissions"}, kUnsupported},
      {{"list-apps"}, kUnsupported},
      {{"list-windows", "--app", "Notes"}, kUnsupported},
      {{"get-app-state", "--app", "Notes"}, kUnsupported},
      {{"get-app-state", "--app", "Notes", "--session", "a/b"},
       "session id may only contain letters, digits, '-', '_', and '.'"},
      {{"screenshot", "--app", "Notes", "--out", "/nonexistent/never.png"}, kUnsupported},
      {{"click", "--app", "Notes", "--element-index", "3"}, kUnsupported},
      {{"click", "--app", "Notes", "--element-index", "0"}, "element-index must be positive"},
      {{"set-value", "--app", "Notes", "--element-index", "1", "--value", "AKIAABCDEFGHIJKLMNOP"},
       "refusing to send detected credential text through computer use (aws_access_key)"},
      {{"type-text", "--app", "Notes", "--text", "hi"}, kUnsupported},
      {{"paste-text", "--app", "Notes", "--text", "hi"}, kUnsupported},
      {{"press-key", "--app", "Notes", "--key", "return"}, kUnsupported},
      {{"hotkey", "--app", "Notes", "--key", "cmd+s"}, kUnsupported},
      {{"scroll", "--app", "Notes", "--direction", "up", "--element-index", "2", "--amount", "0"},
       "scroll amount must be positive"},
      {{"scroll", "--app", "Notes", "--direction", "up", "--x", "1", "--y", "1"}, kUnsupported},
      {{"drag", "--app", "Notes", "--from-element-index", "3", "--to-element-index", "0"},
       "drag element indexes must be positive"},
      {{"drag", "--app", "Notes", "--from-x", "1", "--from-y", "1", "--to-x", "2", "--to-y", "2"}, kUnsupported},
      {{"perform-secondary-action", "--app", "Notes", "--element-index", "4", "--action", "AXPress"}, kUnsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::join(c.words, " "));
    const bool unsupported = c.error == kUnsupported;
    testing_env::FakeContext f;
    std::vector<std::string> words = c.words;
    base::Error err = computer::Run(f.ctx, words);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(f.out.str(), "");
    testing_env::FakeContext j;
    words.push_back("--json");
    err = computer::Run(j.ctx, words);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(j.out.str(), std::string("{\"ok\":false,\"error\":{\"code\":\"") +
                               (unsupported                         ? "unsupported_platform"
                                : c.error.rfind("refusing", 0) == 0 ? "sensitive_text"
                                                                    : "invalid_argument") +
                               "\",\"message\":" + base::goQuoteJSON(c.error) + "}}\n");
  }
  EXPECT_FALSE(fs::exists("/nonexistent/never.png"));
}

TEST(ComputerOnThisBuild, Capabilities) {
  testing_env::FakeContext f;
  ASSERT_FALSE(computer::Run(f.ctx, {"capabilities", "--json"}));
  EXPECT_EQ(
      f.out.str(),
      R"({"ok":true,"result":{"provider":"unsupported","providerVersion":"1.0.0","protocolVersion":1,"platform":"windows","supports":{)"
      R"("apps":{"list":false,"bundleIds":false,"pids":false},"windows":{"list":false,"targetById":false,"targetByIndex":false},)"
      R"("observation":{"accessibilityTree":false,"screenshot":false,"elementFrames":false},)"
      R"("actions":{"click":false,"setValue":false,"typeText":false,"pressKey":false,"hotkey":false,"scroll":false,"drag":false,"performAction":false,"pasteText":false}}}})"
      "\n");
  testing_env::FakeContext p;
  ASSERT_FALSE(computer::Run(p.ctx, {"capabilities"}));
  EXPECT_EQ(
      p.out.str(),
      "{\n  \"provider\": \"unsupported\",\n  \"providerVersion\": \"1.0.0\",\n  \"protocolVersion\": 1,\n"
      "  \"platform\": \"windows\",\n  \"supports\": {\n    \"apps\": {\n      \"list\": false,\n"
      "      \"bundleIds\": false,\n      \"pids\": false\n    },\n    \"windows\": {\n      \"list\": false,\n"
      "      \"targetById\": false,\n      \"targetByIndex\": false\n    },\n    \"observation\": {\n"
      "      \"accessibilityTree\": false,\n      \"screenshot\": false,\n      \"elementFrames\": false\n    },\n"
      "    \"actions\": {\n      \"click\": false,\n      \"setValue\": false,\n      \"typeText\": false,\n"
      "      \"pressKey\": false,\n      \"hotkey\": false,\n      \"scroll\": false,\n      \"drag\": false,\n"
      "      \"performAction\": false,\n      \"pasteText\": false\n    }\n  }\n}\n");
}

}  // namespace
}  // namespace tollvane::cmd::computer
