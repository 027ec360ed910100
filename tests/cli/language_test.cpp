// The interface language and colour belong to the command's context: each
// run shows its own, whatever another run on another thread chose, and the
// language reaches the service (Accept-Language) and the programs the
// command starts (TOLLVANE_LANG), never this process's environment.
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "base/platform/process.h"
#include "cli/wiring/entry.h"
#include "cli/app/presentation.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"
#include "fake_context.h"
#include "tests/support/fake_service.h"

namespace tollvane::testing_env {
namespace {

using testsupport::FakeReply;

// A signed-in session on the fake service (`svc`), colours off by default.
class LanguageTest : public AccountCommandTest {
 protected:
  // The Accept-Language of every request the service got ("-" when absent).
  std::vector<std::string> languagesSent() const {
    std::vector<std::string> out;
    for (const auto& r : svc.requests())
      out.push_back(r.headers.has("Accept-Language") ? r.header("Accept-Language") : "-");
    return out;
  }
};

TEST_F(LanguageTest, CommandsOnTwoThreadsEachShowTheirOwnLanguageAndColour) {
  struct Run {
    std::string lang;
    bool color;
    std::string want;
  };
  const std::vector<Run> runs = {
      {"de_DE.UTF-8", true, "Fehler \x1b[1mx\x1b[22m\n"},
      {"ja", false, "エラー x\n"},
      {"", false, "Error x\n"},
  };
  // Every run prints only after all of them have chosen their language.
  std::barrier together(static_cast<std::ptrdiff_t>(runs.size()));
  const std::vector<app::Command> table = {{.name = "probe", .run = [&](app::Context& ctx, const app::Words&) {
                                              together.arrive_and_wait();
                                              ctx.out << i18n::T("common.error_prefix") << " " << style::Bold("x")
                                                      << "\n";
                                              return base::Error();
                                            }}};
  std::vector<std::unique_ptr<FakeContext>> contexts;
  for (const auto& r : runs) {
    contexts.push_back(std::make_unique<FakeContext>(home_));
    if (!r.lang.empty()) contexts.back()->env.vars["LANG"] = r.lang;
    contexts.back()->ctx.color = r.color;
  }
  std::vector<int> status(runs.size(), -1);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < runs.size(); ++i)
    threads.emplace_back([&, i] { status[i] = app::Main(contexts[i]->ctx, {"probe"}, table); });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(status[i], 0) << runs[i].lang;
    EXPECT_EQ(contexts[i]->out.str(), runs[i].want) << runs[i].lang;
  }
  // Nothing of theirs stayed with this thread or the process.
  EXPECT_EQ(i18n::Language(), "en");
  EXPECT_FALSE(style::ColorEnabled());
  EXPECT_EQ(platform::getenv("TOLLVANE_LANG"), std::nullopt);
}

TEST_F(LanguageTest, ScopesNestAndRestore) {
  {
    const i18n::LanguageScope outer("fr");
    EXPECT_EQ(i18n::T("common.error_prefix"), "Erreur");
    {
      const i18n::LanguageScope inner("ko_KR");
      EXPECT_EQ(i18n::Language(), "ko");
      i18n::SetLanguage("de");  // changes the inner scope only
      EXPECT_EQ(i18n::Language(), "de");
    }
    EXPECT_EQ(i18n::Language(), "fr");
    std::string elsewhere;
    std::thread([&] { elsewhere = i18n::Language(); }).join();
    EXPECT_EQ(elsewhere, "en") << "another thread keeps the process default";
  }
  EXPECT_EQ(i18n::Language(), "en");
  {
    const style::ColorScope on(true);
    EXPECT_EQ(style::Bold("b"), "\x1b[1mb\x1b[22m");
  }
  EXPECT_EQ(style::Bold("b"), "b");
}

TEST_F(LanguageTest, ColourIsWantedOnlyOnAConsoleThatAllowsIt) {
  struct Case {
    bool console;
    std::map<std::string, std::string> env;
    bool want;
  } cases[] = {
      {true, {}, true},
      {false, {}, false},
      {true, {{"NO_COLOR", "1"}}, false},
      {true, {{"NO_COLOR", ""}}, true},
      {true, {{"TERM", "dumb"}}, false},
      {true, {{"TERM", "xterm"}}, true},
  };
  for (const auto& tc : cases) {
    const bool got = style::ColorWanted(tc.console, [&](const std::string& name) -> std::optional<std::string> {
      auto it = tc.env.find(name);
      if (it == tc.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(got, tc.want) << tc.console << " " << tc.env.size();
  }
}

TEST_F(LanguageTest, RequestsOfACommandCarryItsLanguage) {
  writeConfigFile("settings.json", R"({"language":"de"})");
  FakeContext f{home_};
  (void)app::Main(f.ctx, {"wallet", "info"});  // its answer does not matter here, only what it sent
  const auto sent = languagesSent();
  ASSERT_FALSE(sent.empty()) << f.err.str();
  for (const auto& l : sent) EXPECT_EQ(l, "de");
}

TEST_F(LanguageTest, RequestsOfTheMCPToolsCarryTheLanguage) {
  svc.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 500000}}));
  svc.route("GET", "/api/user/self", FakeReply::Envelope({{"id", 7}, {"username", "ann"}, {"quota", 1}}));
  FakeContext f(
      home_, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"tollvane_status","arguments":{}}})"
             "\n"
             R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"tollvane_edge_list","arguments":{}}})"
             "\n");
  f.env.vars["LANG"] = "ko_KR.UTF-8";
  EXPECT_EQ(app::Main(f.ctx, {"mcp"}), 0) << f.err.str();
  const auto sent = languagesSent();
  ASSERT_GE(sent.size(), 2u) << f.out.str();
  for (const auto& l : sent) EXPECT_EQ(l, "ko");
}

TEST_F(LanguageTest, ChildrenOfACommandSeeItsLanguage) {
  struct Case {
    std::string language;
    std::string want;
  } cases[] = {{"zh-TW", "zh-TW|"}, {"", "|"}};
  for (const auto& tc : cases) {
    FakeContext f{home_};
    f.ctx.language = tc.language;
    auto run = f.ctx.processes.run({.argv = {"/bin/sh", "-c", "printf '%s|' \"$TOLLVANE_LANG\""}});
    ASSERT_TRUE(run.ok()) << run.error().message();
    EXPECT_EQ(run->out, tc.want) << tc.language;
    std::map<std::string, std::string> overlay = {{"A", "1"}};
    app::passLanguage(f.ctx, overlay);
    EXPECT_EQ(overlay.count("TOLLVANE_LANG"), tc.language.empty() ? 0u : 1u);
  }
  EXPECT_EQ(platform::getenv("TOLLVANE_LANG"), std::nullopt);
}

}  // namespace
}  // namespace tollvane::testing_env
