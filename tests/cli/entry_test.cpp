#include "cli/wiring/entry.h"
#include "cli/wiring/launcher.h"

#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "base/flags.h"
#include "cli/wiring/command_table.h"
#include "cli/wiring/routers.h"
#include "cli/cmd/auth/machine_error.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/cliprompt/prompt_io.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/tool.h"
#include "temp_env.h"

namespace tollvane::app {
namespace {

using testing_env::Outcome;

// A table row whose run gives a fixed result.
Command row(std::string name, base::Error result) {
  Command c{.name = std::move(name)};
  c.run = [result](Context&, const Words&) { return result; };
  return c;
}

class EntryTest : public testing_env::TempConfigEnv {
 protected:
  Outcome run(const Words& args, bool console = false) { return runEntry(args, "", console); }
};

TEST_F(EntryTest, NoWordsWithoutConsolePrintsUsageAndExits2) {
  Outcome r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, renderUsage(config::Store(configDir_)));
  EXPECT_EQ(r.out.rfind("tollvane — the Tollvane CLI\n\nUSAGE\n  tollvane <command> [args]\n\nAccount & Billing\n", 0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("\nRun 'tollvane <command> help' for a command's subcommands and flags.\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(configDir_)) << "the usage path writes nothing";
}

TEST_F(EntryTest, HelpAndVersionWords) {
  for (const Words& w : {Words{"help", "x", "y"}, Words{"--help"}, Words{"-h"}}) {
    Outcome r = run(w);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, renderUsage(config::Store(configDir_)));
  }
  const std::regex versionLine(R"(tollvane [^ ]+ \(commit [^ ]+\)\n)");
  for (const Words& w : {Words{"-v"}, Words{"--version", "extra"}, Words{"version"}}) {
    Outcome r = run(w);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.out, versionLine)) << r.out;
  }
}

TEST_F(EntryTest, UnknownCommandIsCaseSensitiveAndExits2) {
  Outcome r = run({"Auth"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "unknown command \"Auth\"\n\n" + renderUsage(config::Store(configDir_)));
  r = run({"b\x1b[2Jad"});
  EXPECT_EQ(r.err.rfind("unknown command \"b\\x1b[2Jad\"\n\n", 0), 0u) << r.err;
}

TEST_F(EntryTest, VersionCommandRejectsPositionalWords) {
  testing_env::FakeContext f{home_};
  base::Error e = Version(f.ctx, {"extra"});
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "unexpected positional arguments: [extra]");
  EXPECT_TRUE(base::is(Version(f.ctx, {"--help"}), base::ErrHelp));
}

TEST_F(EntryTest, VersionRouter) {
  Outcome r = run({"version", "extra"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "usage: tollvane version [update|uninstall]\n");
  EXPECT_EQ(r.err, "Error: unknown version subcommand \"extra\" (try: update, uninstall)\n");
  r = run({"version", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "usage: tollvane version [update|uninstall]\n");
}

TEST_F(EntryTest, RoutersSendWordsToTheirCommands) {
  struct Case {
    Words args;
    int status;
    std::string out, err;
  } cases[] = {
      // A stub names the words the user typed.
      // Signed out, the account packages stop before any request.
      {{"account", "2fa"}, 1, "", "Error: not logged in — run 'tollvane auth login' first\n"},
      {{"account", "info"}, 1, "", "Error: not logged in — run 'tollvane auth login' first\n"},
      {{"account", "user", "info"}, 1, "", "Error: not logged in — run 'tollvane auth login' first\n"},
      {{"account", "plans"}, 1, "", "Error: not logged in — run 'tollvane auth login' first\n"},
      {{"mcp", "status", "x"}, 1, "", "Error: expected 0 positional argument(s), got 1\n"},
      {{"version", "update", "extra"}, 1, "", "Error: unexpected positional arguments: [extra]\n"},
      {{"account", "subscription", "self"}, 1, "", "Error: not logged in — run 'tollvane auth login' first\n"},
      {{"account", "nope"},
       1,
       "usage: tollvane account <info|2fa|aff|plans|self>\n",
       "Error: unknown account subcommand \"nope\"\n"},
      {{"stats"}, 0, "usage: tollvane stats <usage|log|perf|upstream>\n", ""},
      {{"stats", "log", "list"}, 1, "", "Error: not logged in — run 'tollvane auth login' first\n"},
      {{"market", "-h"}, 0, "usage: tollvane market <demand|dispute|report>\n", ""},
      {{"market", "report"}, 1, "", "Error: --email, --category, --target-type, --description are required\n"},
      {{"inbox", "x"}, 1, "usage: tollvane inbox <notify|dm>\n", "Error: unknown inbox subcommand \"x\"\n"},
      {{"wallet", "info"}, 1, "", "Error: not logged in — run 'tollvane auth login' first\n"},
      {{"wallet", "topup"}, 1, "", "Error: not logged in — run 'tollvane auth login' first\n"},
      {{"auth"}, 0, "usage: tollvane auth <login|logout|status|credential>\n", ""},
      {{"auth", "x"},
       1,
       "usage: tollvane auth <login|logout|status|credential>\n",
       "Error: unknown auth subcommand \"x\" (try: login, logout, status, credential)\n"},
      {{"checkin"}, 1, "", "Error: not logged in — run 'tollvane auth login' first\n"},
      {{"mcp"}, 0, "", ""},  // the server, its input already at its end
  };
  for (const auto& tc : cases) {
    Outcome r = run(tc.args);
    const std::string label = ::testing::PrintToString(tc.args);
    EXPECT_EQ(r.status, tc.status) << label;
    EXPECT_EQ(r.out, tc.out) << label;
    EXPECT_EQ(r.err, tc.err) << label;
  }
}

TEST_F(EntryTest, McpUnknownWordHintsAndFails) {
  Outcome r = run({"mcp", "bogus"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Try 'tollvane mcp install' to register, 'tollvane mcp uninstall' to remove, 'tollvane mcp status' to "
            "check, or 'tollvane mcp' (no args) to run the server.\nError: unknown 'mcp' subcommand \"bogus\"\n");
}

TEST_F(EntryTest, HiddenAndRefusedWords) {
  Outcome r = run({"__tmux-use-wrapper", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: tmux terminal mode is not supported on Windows; run `tollvane settings set terminal_mode "
            "native`\n");
  // Desktop commands have no help exit: any error, a help request included, is status 1.
  r = run({"desktop-benchmark-catalog", "--help"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Error: ", 0), 0u);
}

TEST_F(EntryTest, UsageLinesAlignAndAdminSectionOnlyForAdmins) {
  const std::string plain = usageCommandList(false);
  // The longest name is "artifacts" (9): descriptions start at column 2 + 9 + 6 + 2.
  EXPECT_NE(plain.find("\n  auth <sub>       Sign in / out, session status\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\n  use              Launch a third-party CLI"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("Admin"), std::string::npos);
  EXPECT_EQ(plain.find("  admin"), std::string::npos);

  const std::string admin = usageCommandList(true);
  const std::string tail = "\nAdmin\n  admin <sub>      Operator commands\n";
  ASSERT_GE(admin.size(), tail.size());
  EXPECT_EQ(admin.substr(admin.size() - tail.size()), tail) << admin;

  writeConfigFile("credentials.json", R"({"api_base":"","access_token":"t","role":10})");
  EXPECT_NE(renderUsage(config::Store(configDir_)).find(tail), std::string::npos);
  writeConfigFile("credentials.json", R"({"api_base":"","access_token":"t","role":9})");
  EXPECT_EQ(renderUsage(config::Store(configDir_)).find("Operator commands"), std::string::npos);
}

TEST_F(EntryTest, LanguageFromSettingsThenTheContextsEnvironment) {
  struct Case {
    const char* settings;  // nullptr: no settings file
    const char* lang;
    const char* tollvaneLang;
    std::string want;
  } cases[] = {
      {nullptr, nullptr, nullptr, "en"},
      {nullptr, "ja_JP.UTF-8", nullptr, "ja"},
      {nullptr, "ja_JP.UTF-8", "zh_TW", "zh-TW"},
      {R"({"language":"de"})", "ja_JP.UTF-8", "fr", "de"},
      {R"({"language":"pt"})", "de_DE.UTF-8", nullptr, "en"},  // an unknown settings language gives English
      {"{broken", "ko_KR.UTF-8", nullptr, "ko"},               // unreadable settings: the environment decides
  };
  for (const auto& tc : cases) {
    std::error_code ec;
    std::filesystem::remove(configDir_ / "settings.json", ec);
    if (tc.settings) writeConfigFile("settings.json", tc.settings);
    testing_env::FakeContext f{home_};
    f.setConfigDir(configDir_);
    if (tc.lang) f.env.vars["LANG"] = tc.lang;
    if (tc.tollvaneLang) f.env.vars["TOLLVANE_LANG"] = tc.tollvaneLang;
    resolveLanguage(f.ctx);
    EXPECT_EQ(f.ctx.language, tc.want) << (tc.settings ? tc.settings : "-") << " " << (tc.lang ? tc.lang : "-");
    // The choice is the context's: neither the process's language nor its environment changes.
    EXPECT_EQ(i18n::Language(), "en");
    EXPECT_EQ(::getenv("TOLLVANE_LANG"), nullptr);
  }
}

TEST_F(EntryTest, ErrorLineIsLocalisedAndSanitised) {
  EXPECT_EQ(errorLine(base::Error::New("bad \x1b[31mred\x1b[0m\r\nthing")), "Error: bad red\nthing\n");
  writeConfigFile("settings.json", R"({"language":"de"})");
  Outcome r = run({"checkin"});
  EXPECT_EQ(r.err, "Fehler: nicht angemeldet — führe zuerst 'tollvane auth login' aus\n");
}

// The entry's end: how each command result becomes an exit status, over rows
// whose results are scripted.
TEST_F(EntryTest, CommandResultsMapToExitStatuses) {
  const std::vector<Command> table = {
      row("ok", {}),
      row("help", base::wrap(base::ErrHelp, "parse")),
      row("cancel", base::wrap(cliprompt::ErrPickCancelled, "picker")),
      row("eof", cliprompt::ErrEOF),
      row("fail", base::Error::New("boom \x1b]0;t\x07x")),
  };
  struct Case {
    const char* word;
    bool console;
    int status;
    std::string err;
  } cases[] = {
      {"ok", false, 0, ""},
      {"help", false, 0, ""},
      {"fail", true, 1, "Error: boom x\n"},
      {"cancel", false, 1, "Error: picker: pick cancelled\n"},
      {"eof", false, 1, "Error: EOF\n"},
      // On a console a cancelled pick or the end of input returns to the launcher
      // (scripted below to fail, so that its error line shows it ran).
      {"cancel", true, 1, "Error: launcher shown\n"},
      {"eof", true, 1, "Error: launcher shown\n"},
  };
  for (const auto& tc : cases) {
    testing_env::FakeContext f(home_, "", tc.console);
    f.prompter.grouped = {base::Error::New("launcher shown")};
    EXPECT_EQ(Main(f.ctx, {tc.word}, table), tc.status) << tc.word << " console=" << tc.console;
    EXPECT_EQ(f.err.str(), tc.err) << tc.word << " console=" << tc.console;
  }
}

TEST_F(EntryTest, MultiLineErrorsKeepTheirLineFeeds) {
  const std::vector<Command> table = {
      row("missing", tools::toolNotFoundError(*tools::Find("codex"))),
      row("usage", base::Error::New("missing subcommand\n\nusage: tollvane x <a|b>\x1b[2J")),
  };
  testing_env::FakeContext f{home_};
  EXPECT_EQ(Main(f.ctx, {"missing"}, table), 1);
  EXPECT_EQ(f.err.str(), "Error: codex is not installed.\n  " + tools::Find("codex")->InstallHint + "\n");
  testing_env::FakeContext g{home_};
  EXPECT_EQ(Main(g.ctx, {"usage"}, table), 1);
  EXPECT_EQ(g.err.str(), "Error: missing subcommand\n\nusage: tollvane x <a|b>\n");
  // The desktop app reads a machine failure as one line.
  EXPECT_EQ(errorLine(cmd::credentialError("unavailable", base::Error::New("<html>\n<p>down</p>"))),
            "Error: TOLLVANE_CREDENTIAL_ERROR:unavailable: <html> <p>down</p>\n");
}

TEST(CommandTable, TwentyTwoRowsInOrderWithAliases) {
  std::vector<std::string> names;
  for (const auto& c : commands()) {
    names.push_back(c.name);
    EXPECT_TRUE(static_cast<bool>(c.run)) << c.name;
    for (const auto& s : c.subs) EXPECT_FALSE(s.args.empty()) << c.name << " " << s.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"auth",   "wallet",   "checkin",   "feedback", "account", "use",
                                             "token",  "stats",    "models",    "market",   "inbox",   "seller",
                                             "edge",   "admin",    "proxy",     "computer", "mcp",     "doctor",
                                             "events", "settings", "artifacts", "version"}));
  EXPECT_EQ(findCommand("-v")->name, "version");
  EXPECT_EQ(findCommand("--version")->name, "version");
  EXPECT_EQ(findCommand("Auth"), nullptr);
  const Command* stats = findCommand("stats");
  EXPECT_EQ(stats->subs[1].args, (Words{"log", "list"}));
  EXPECT_EQ(commandGroup("feedback"), "tools");
  EXPECT_EQ(commandGroup("nonexistent"), "tools");
  EXPECT_EQ(commandGroup("admin"), "admin");
}

}  // namespace
}  // namespace tollvane::app
