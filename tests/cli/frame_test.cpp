// The command frame every account and marketplace command shares: dispatch
// and usage, option rules, the session client and the session-expired text,
// the confirmation rule, and the time and money formats.
#include <gtest/gtest.h>

#include <ctime>

#include "base/flags.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/style/style.h"
#include "sdk/config/config.h"
#include "temp_env.h"
#include "tests/support/fake_service.h"

namespace tollvane::cmd::frame {
namespace {

using testsupport::FakeReply;

class FrameTest : public testing_env::TempConfigEnv {
 protected:
  testing_env::FakeContext f{home_};
  std::vector<std::string> ran;

  void SetUp() override {
    TempConfigEnv::SetUp();
    style::SetColorEnabled(false);
  }

  Package pkg(bool helpAsSecond, bool withDefault) {
    Package p{.word = "demo", .path = "tollvane demo", .usageKey = "common.missing_subcommand"};
    for (const char* w : {"list", "show"}) {
      p.subs.push_back({w, [this, w](Context& ctx, const Words& rest) {
                          std::string line = std::string(w) + ":" + ctx.commandPath;
                          for (const auto& r : rest) line += " " + r;
                          ran.push_back(line);
                          return base::Error{};
                        }});
    }
    p.helpAsSecond = helpAsSecond;
    if (withDefault)
      p.noWord = [this](Context&) {
        ran.push_back("default");
        return base::Error{};
      };
    return p;
  }
};

TEST_F(FrameTest, DispatchRoutesHelpsAndRefuses) {
  const std::string usage = "missing subcommand (try '%s help')\n";
  struct Case {
    Words words;
    bool helpAsSecond, withDefault;
    std::string err, out, ran;
  };
  const std::vector<Case> cases = {
      {{"list", "a", "b"}, false, false, "", "", "list:demo list a b"},
      {{"show"}, false, false, "", "", "show:demo show"},
      {{"help"}, false, false, "", usage, ""},
      {{"-h"}, false, false, "", usage, ""},
      {{"--help", "x"}, false, false, "", usage, ""},
      {{"list", "--help"}, true, false, "", usage, ""},
      {{"list", "--help"}, false, false, "", "", "list:demo list --help"},
      {{}, false, false, "missing subcommand (try 'tollvane demo help')", usage, ""},
      {{}, false, true, "", "", "default"},
      {{"List"}, false, false, "unknown 'demo' subcommand \"List\"", usage, ""},
  };
  for (const auto& c : cases) {
    ran.clear();
    f.out.str("");
    f.ctx.commandPath = "demo";
    base::Error e = dispatch(f.ctx, c.words, pkg(c.helpAsSecond, c.withDefault));
    EXPECT_EQ(e.message(), c.err) << c.words.size();
    EXPECT_EQ(f.out.str(), c.out);
    EXPECT_EQ(ran.empty() ? "" : ran[0], c.ran);
    EXPECT_EQ(f.ctx.commandPath, "demo") << "the sub-command's path is restored";
  }
}

TEST_F(FrameTest, UsageRendersBoldMarkers) {
  style::SetColorEnabled(true);
  printUsage(f.ctx, "no.such.**key**");
  EXPECT_EQ(f.out.str(), "no.such." + style::Bold("key") + "\n");
  style::SetColorEnabled(false);
}

TEST_F(FrameTest, OptionRules) {
  struct Case {
    Words words;
    std::string err;
    int64_t limit;
    bool yes;
  };
  const std::vector<Case> cases = {
      {{"-limit", "5"}, "", 5, false},
      {{"--limit=0x10", "-y"}, "", 16, true},
      {{"--limit", "010"}, "", 8, false},
      {{"-y=false"}, "", 20, false},
      {{"-y", "x"}, "unexpected positional arguments: [x]", 20, true},
      {{"--", "-y"}, "unexpected positional arguments: [-y]", 20, false},
      {{"--nope"}, "flag provided but not defined: -nope", 20, false},
      {{"--limit"}, "flag needs an argument: -limit", 20, false},
      {{"--limit=x"}, "invalid value \"x\" for flag -limit: parse error", 20, false},
      {{"---limit"}, "bad flag syntax: ---limit", 20, false},
  };
  for (const auto& c : cases) {
    f.err.str("");
    base::FlagSet fs = flagSet(f.ctx, "demo list");
    int64_t* limit = fs.Int("limit", 20, "page size");
    bool* yes = fs.Bool("y", false, "skip confirmation");
    base::Error e = parseNoPositional(fs, c.words);
    EXPECT_EQ(e.message(), c.err) << c.words[0];
    if (!e) {
      EXPECT_EQ(*limit, c.limit);
      EXPECT_EQ(*yes, c.yes);
    }
    if (!c.err.empty() && c.err.rfind("unexpected", 0) != 0) {
      EXPECT_EQ(f.err.str().rfind(c.err + "\nUsage of demo list:\n", 0), 0u) << f.err.str();
    }
  }
  f.err.str("");
  base::FlagSet fs = flagSet(f.ctx, "demo list");
  fs.Int("limit", 20, "page size");
  fs.String("keyword", "", "substring filter");
  EXPECT_TRUE(base::is(parseNoPositional(fs, {"-h"}), base::ErrHelp));
  EXPECT_EQ(
      f.err.str(),
      "Usage of demo list:\n  -keyword string\n    \tsubstring filter\n  -limit int\n    \tpage size (default 20)\n");
}

TEST_F(FrameTest, YesFlagsAndIdentifiers) {
  YesSplit s = splitYes({"-yes", "7", "--y", "-x"});
  EXPECT_TRUE(s.yes);
  EXPECT_EQ(s.positional, (Words{"7", "-x"}));
  EXPECT_FALSE(splitYes({"7"}).yes);
  for (const char* w : {"-y", "--y", "-yes", "--yes"}) EXPECT_TRUE(isYesFlag(w));
  for (const char* w : {"y", "-Y", "--yes=1"}) EXPECT_FALSE(isYesFlag(w));

  const std::vector<std::pair<std::string, std::optional<int64_t>>> ids = {
      {"1", 1},
      {"007", 7},
      {"+12", 12},
      {"9223372036854775807", INT64_MAX},
      {"0", std::nullopt},
      {"-3", std::nullopt},
      {"-0", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {" 5", std::nullopt},
      {"9223372036854775808", std::nullopt},
  };
  for (const auto& [w, want] : ids) EXPECT_EQ(positiveInt(w), want) << w;
}

TEST_F(FrameTest, SessionClientAndExpiredSession) {
  EXPECT_EQ(newClient(f.ctx).error().message(), "not logged in — run 'tollvane auth login' first");
  writeConfigFile("credentials.json", "{not json");
  EXPECT_EQ(newClient(f.ctx).error().message().rfind("parse credentials: ", 0), 0u);

  testsupport::FakeService svc;
  config::Credentials c;
  c.APIBase = svc.url();
  c.AccessToken = "acc";
  c.UserID = 9;
  ASSERT_FALSE(store().Save(c));
  auto s = newSession(f.ctx);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->creds.UserID, 9);
  EXPECT_EQ(s->client.base(), svc.url());
  EXPECT_EQ(s->client.token(), "acc");
  EXPECT_EQ(s->client.userID(), 9);

  svc.route("GET", "/x", FakeReply::JSON({{"message", "nope"}}, 401));
  svc.route("GET", "/y", FakeReply::JSON({{"success", false}, {"code", "unauthorized"}, {"message", "m"}}));
  svc.route("GET", "/z", FakeReply::JSON({{"message", "busy"}}, 429));
  auto call = [&](const char* path) { return s->client.doEnvelope(f.ctx.call(), "GET", path).error(); };
  EXPECT_EQ(classifyErr(call("/x")).message(), "your session expired — run 'tollvane auth login' again");
  EXPECT_EQ(classifyErr(call("/y")).message(), "your session expired — run 'tollvane auth login' again");
  EXPECT_EQ(classifyErr(call("/z")).message(), "tollvane api 429: busy");
  EXPECT_FALSE(classifyErr({}));
}

TEST_F(FrameTest, ConfirmationRule) {
  // No console: refused unless -y; nothing asked.
  EXPECT_EQ(confirm(f.ctx, false, "refusing to remove", "Remove?").error().message(), "refusing to remove");
  EXPECT_TRUE(*confirm(f.ctx, true, "refusing", "Remove?"));
  EXPECT_TRUE(f.prompter.asked.empty());

  f.setConsole(true);
  f.prompter.answers = {false, true};
  EXPECT_FALSE(*confirm(f.ctx, false, "refusing", "Remove?"));
  EXPECT_EQ(f.out.str(), "Canceled.\n");
  EXPECT_TRUE(*confirm(f.ctx, false, "refusing", "Remove?"));
  EXPECT_EQ(f.prompter.asked, (std::vector<std::string>{"Remove? [y/N]", "Remove? [y/N]"}));
  f.prompter.answers = {base::Result<bool>(base::Error(cliprompt::ErrPickCancelled))};
  EXPECT_TRUE(base::is(confirm(f.ctx, false, "refusing", "Remove?").error(), cliprompt::ErrPickCancelled));
}

TEST_F(FrameTest, TimesMoneyAndText) {
  {
    testsupport::ScopedTimeZone zone("Asia/Tokyo");
    const int64_t t = 1769817900;  // 2026-01-31 00:05:00 UTC
    EXPECT_EQ(date(t), "2026-01-31");
    EXPECT_EQ(dateTime(t), "2026-01-31 09:05:00");
    EXPECT_EQ(shortDateTime(t), "01-31 09:05");
    EXPECT_EQ(shortDateTimeSec(t), "01-31 09:05:00");
  }

  EXPECT_EQ(money(1250000, 500000), "$2.50");
  EXPECT_EQ(money(1250000, 0), "1250000");
  EXPECT_EQ(money(1, -1), "1");
  EXPECT_EQ(clean("a\x1b[31mb\r\nc\td"), "ab  c\td");
}

TEST_F(FrameTest, InputLines) {
  testing_env::FakeContext in(home_, "key-1  \nrest");
  auto l = readInputLine(in.ctx);
  EXPECT_EQ(l->text, "key-1  ");
  EXPECT_FALSE(l->eof);
  EXPECT_EQ(readInputLine(in.ctx)->text, "rest");
  EXPECT_TRUE(readInputLine(in.ctx)->eof);
  testing_env::FakeContext big(home_, std::string(64 * 1024 + 1, 'k'));
  EXPECT_TRUE(base::is(readInputLine(big.ctx).error(), cliprompt::ErrInputLineTooLong));
}

}  // namespace
}  // namespace tollvane::cmd::frame
