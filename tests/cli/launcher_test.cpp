// The launcher with scripted pickers: sections by sign-in state, the session
// check, the cursor, error lines, the nested layout and the sub-command picker.
#include <sstream>

#include <gtest/gtest.h>

#include "cli/wiring/launcher.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/i18n/i18n.h"
#include "temp_env.h"
#include "tests/support/fake_service.h"

namespace tollvane::app {
namespace {

using cliprompt::MenuGroup;

class LauncherTest : public testing_env::TempConfigEnv {
 protected:
  std::vector<Command> table = commands();
  testing_env::FakeContext f{home_, "", true};
  testsupport::FakeService svc;
  std::vector<std::vector<MenuGroup>>& menus = f.prompter.menus;  // every grouped menu shown
  std::vector<std::string> ran;                                   // "<name> <words…>"
  bool reject = false;

  void SetUp() override {
    TempConfigEnv::SetUp();
    for (auto& c : table) {
      c.run = [this, name = c.name](Context&, const Words& w) -> base::Error {
        std::string line = name;
        for (const auto& x : w) line += " " + x;
        ran.push_back(line);
        if (name == "doctor") return base::Error::New("doctor \x1b[31mfailed");
        if (name == "auth" && !w.empty() && w[0] == "status") return base::Error::New("status failed");
        return {};
      };
    }
    // The session check asks the service who is signed in.
    svc.route("GET", "/api/user/self", [this](const testsupport::RecordedRequest&) {
      if (reject) return testsupport::FakeReply::JSON({{"message", "expired"}}, 401);
      return testsupport::FakeReply::Envelope({{"id", 5}, {"username", "ann"}});
    });
  }
  int sessionChecks() { return static_cast<int>(svc.count("GET", "/api/user/self")); }
  // The single-choice pickers' questions: title then rows.
  std::vector<std::vector<std::string>> picks() const {
    std::vector<std::vector<std::string>> v;
    for (const auto& line : f.prompter.asked) {
      if (line.find(" | [") != std::string::npos) continue;  // a grouped menu
      std::vector<std::string> parts;
      std::size_t start = 0;
      for (std::size_t bar; (bar = line.find(" | ", start)) != std::string::npos; start = bar + 3)
        parts.push_back(line.substr(start, bar - start));
      parts.push_back(line.substr(start));
      v.push_back(parts);
    }
    return v;
  }
  std::vector<int> initials() const {
    std::vector<int> v;
    for (std::size_t i = 0; i < f.prompter.asked.size(); ++i)
      if (f.prompter.asked[i].find(" | [") != std::string::npos) v.push_back(f.prompter.preselected[i]);
    return v;
  }
  base::Error run() { return runLauncher(f.ctx, table); }
  static std::vector<std::string> layout(const std::vector<MenuGroup>& groups) {
    std::vector<std::string> v;
    for (const auto& g : groups) {
      std::string line = g.Title + ":";
      for (const auto& l : g.Labels) line += " " + l.substr(0, l.find(' '));
      v.push_back(line);
    }
    return v;
  }
  void signIn(std::int64_t userID, std::int64_t role) {
    config::Credentials c;
    c.APIBase = svc.url();
    c.AccessToken = "t";
    c.UserID = userID;
    c.Role = role;
    ASSERT_FALSE(store().Save(c));
  }
};

TEST_F(LauncherTest, SignedOutMenuAndCursorAcrossCommands) {
  f.prompter.grouped = {5, 4};  // doctor (fails), then mcp
  ASSERT_FALSE(run());
  ASSERT_EQ(menus.size(), 3u);
  EXPECT_EQ(layout(menus[0]),
            (std::vector<std::string>{"Account & Billing: auth", "Using the API & data: stats",
                                      "Tools & Settings: proxy computer mcp doctor settings version"}));
  EXPECT_EQ(menus[0][0].Labels[0], "auth      Sign in / out, session status");
  EXPECT_EQ(f.prompter.hints, std::vector<std::string>(3, i18n::T("launcher.nav_hint")));
  EXPECT_EQ(initials(), (std::vector<int>{0, 5, 4}));
  EXPECT_EQ(sessionChecks(), 0) << "nobody to ask about";
  EXPECT_EQ(ran.front(), "doctor");
  EXPECT_EQ(f.err.str(), "Error: doctor failed\n");
}

TEST_F(LauncherTest, SignedInAdminAndRejectedSession) {
  signIn(5, 10);
  f.prompter.grouped = {};
  ASSERT_FALSE(run());
  EXPECT_EQ(layout(menus[0]),
            (std::vector<std::string>{"Account & Billing: auth wallet checkin account",
                                      "Using the API & data: use token stats models",
                                      "Marketplace · messages · supply: market inbox seller edge",
                                      "Tools & Settings: feedback proxy computer mcp doctor events settings artifacts "
                                      "version",
                                      "Admin: admin"}));
  EXPECT_EQ(sessionChecks(), 1);

  // "feedback" signs out here: the shrunk menu starts on its first command.
  f.prompter.forget();
  for (auto& c : table)
    if (c.name == "feedback") c.run = [this](Context&, const Words&) { return store().Delete(); };
  f.prompter.grouped = {12};
  ASSERT_FALSE(run());
  EXPECT_EQ(initials(), (std::vector<int>{0, 0}));
  EXPECT_EQ(menus[1].size(), 3u) << "signed-out menu";

  signIn(5, 10);
  f.prompter.forget();
  reject = true;
  ASSERT_FALSE(run());
  EXPECT_EQ(f.err.str(), "your session expired — run 'tollvane auth login' again\n");
  EXPECT_EQ(menus[0].size(), 3u) << "signed-out menu";
  EXPECT_TRUE(std::filesystem::exists(configDir_ / "credentials.json")) << "the session stays stored";
}

TEST_F(LauncherTest, AuthSubMenuReasksTheSessionAndRelayKeySessionHasNoAdmin) {
  signIn(0, 0);  // a relay-key session: no user id, no role
  f.prompter.grouped = {0, 0};
  f.prompter.picks = {0, 0};  // auth → first row, twice
  ASSERT_FALSE(run());
  ASSERT_EQ(menus.size(), 3u);
  EXPECT_EQ(menus[0].size(), 4u) << "signed in, no Admin section";
  ASSERT_GE(picks().size(), 1u);
  EXPECT_EQ(picks()[0][0], "auth — pick a subcommand:");
  EXPECT_EQ(picks()[0].back(), "back    ← up a level");
  EXPECT_EQ(ran, (std::vector<std::string>{"auth logout", "auth logout"}));
  EXPECT_EQ(sessionChecks(), 0) << "a relay-key session is never asked about";

  // An account session: the launcher asks again after each auth command, and
  // the auth rows ask each time they are built.
  signIn(5, 0);
  f.prompter.forget();
  f.prompter.grouped = {0, 0};
  f.prompter.picks = {0, 0};
  ASSERT_FALSE(run());
  EXPECT_EQ(sessionChecks(), 5);
}

TEST_F(LauncherTest, AuthSubMenuOffersLoginForARejectedSession) {
  // Outside the launcher too (`tollvane auth` on a console): the rows come
  // from the service's answer, not from an earlier menu.
  signIn(5, 0);
  Context& ctx = f.ctx;
  const Command auth = *findCommandIn(table, "auth");
  for (bool rejected : {true, false}) {
    reject = rejected;
    f.prompter.forget();
    (void)dispatchInteractive(ctx, {}, auth);
    ASSERT_GE(picks().size(), 1u);
    ASSERT_GE(picks()[0].size(), 2u);
    EXPECT_EQ(picks()[0][1].rfind(rejected ? "login " : "logout ", 0), 0u) << picks()[0][1];
  }
}

TEST_F(LauncherTest, SubPickerShowsErrorsAndStaysUntilBack) {
  Command stats = *findCommandIn(table, "stats");
  f.prompter.picks = {1, static_cast<int>(stats.subs.size())};  // "log list", then back
  Context& ctx = f.ctx;
  base::Error e = dispatchInteractive(ctx, {}, stats);
  EXPECT_TRUE(base::is(e, cliprompt::ErrPickCancelled));
  EXPECT_EQ(ran, std::vector<std::string>{"stats log list"});
  ASSERT_EQ(picks().size(), 2u);
  EXPECT_EQ(picks()[0][2].rfind("log list ", 0), 0u) << picks()[0][2];
  EXPECT_NE(picks()[0][2].find("  Recent requests"), std::string::npos) << picks()[0][2];

  // Words, or no console, run the command directly.
  EXPECT_FALSE(dispatchInteractive(ctx, {"usage"}, stats));
  f.setConsole(false);
  EXPECT_FALSE(dispatchInteractive(ctx, {}, stats));
  EXPECT_EQ(ran.back(), "stats");

  // A failing auth row shows its error and the sub-menu again.
  f.setConsole(true);
  Command auth = *findCommandIn(table, "auth");
  auth.subsFn = [](Context&) { return std::vector<Subcommand>{{"status", "Show status", {"status"}}}; };
  f.prompter.forget();
  f.prompter.picks = {0, 1};
  e = dispatchInteractive(ctx, {}, auth);
  EXPECT_TRUE(base::is(e, cliprompt::ErrPickCancelled));
  EXPECT_EQ(picks().size(), 2u);
  EXPECT_EQ(f.err.str(), "Error: status failed\n");
}

TEST_F(LauncherTest, NestedLayoutOnlyWhenExactlyNested) {
  writeConfigFile("settings.json", R"({"menu_layout":"NESTED"})");
  ASSERT_FALSE(run());
  EXPECT_EQ(menus.size(), 1u);
  EXPECT_TRUE(picks().empty());

  f.prompter.forget();
  writeConfigFile("settings.json", R"({"menu_layout":"nested"})");
  f.prompter.picks = {2, 1, base::Error(cliprompt::ErrPickCancelled), 0, 6};  // Tools → computer; Tools → back
  ASSERT_FALSE(run());
  EXPECT_TRUE(menus.empty());
  EXPECT_EQ(ran, std::vector<std::string>{"computer"});
  EXPECT_EQ(picks()[0], (std::vector<std::string>{"tollvane — pick a category:", "Account & Billing",
                                                  "Using the API & data", "Tools & Settings"}));
  EXPECT_EQ(picks()[1][0], "Tools & Settings");
  EXPECT_EQ(picks()[1].back(), "back      ← up a level");
}

TEST_F(LauncherTest, EverySubRowHasItsCatalogueText) {
  auto check = [](const std::string& command, const Subcommand& sub) {
    std::string suffix;
    for (const auto& a : sub.args) suffix += (suffix.empty() ? "" : "_") + a;
    const std::string key = "launcher.subs." + command + "." + suffix;
    EXPECT_TRUE(i18n::Has(key)) << key;
    EXPECT_EQ(subcommandDesc(command, sub), sub.desc) << key << ": the English text is the table's own";
  };
  for (const auto& c : commands()) {
    for (const auto& s : c.subs) check(c.name, s);
  }
  check("auth", {"login", "Authenticate this device with Tollvane", {"login"}});
  check("auth", {"logout", "Remove this device's credentials", {"logout"}});
  check("proxy", {"start", "Run the sanitizer proxy (asks background vs foreground)", {"start"}});
  check("proxy", {"stop", "Stop the running proxy (uses PID file)", {"stop"}});
  check("proxy", {"configure", "Interactive detector + custom-pattern setup", {"configure"}});

  i18n::SetLanguage("de");
  EXPECT_EQ(subcommandDesc("stats", {"log list", "Recent requests", {"log", "list"}}), "Letzte Anfragen");
  EXPECT_EQ(subcommandDesc("stats", {"new row", "Fallback text", {}}), "Fallback text");
}

TEST_F(LauncherTest, SessionCheckSkipsRelayKeySessionsAndAnswersFalseOnNetworkErrors) {
  config::Credentials c;
  c.APIBase = "http://127.0.0.1:1";
  c.AccessToken = "t";
  EXPECT_FALSE(sessionRejected(f.ctx, c));
  c.UserID = 3;
  EXPECT_FALSE(sessionRejected(f.ctx, c)) << "a refused connection is not a rejection";
}

}  // namespace
}  // namespace tollvane::app
