// `tollvane admin` entry, user, channel and marketplace sub-commands against
// the fake service: exact requests and output lines, the checks made before
// any request, the confirmation rule, and how refused or broken replies end.
#include <gtest/gtest.h>

#include "admin_fixture.h"
#include "base/flags.h"
#include "cli/cmd/admin/output.h"

namespace tollvane::testing_env {
namespace {

using base::ojson;

const ojson kAnn = {{"id", 3},           {"username", "ann"}, {"email", "ann@x"},      {"role", 1},
                    {"status", 1},       {"quota", 6250000},  {"used_quota", 1500000}, {"group", "default"},
                    {"display_name", ""}};
const ojson kWide = {{"id", 12},    {"username", "李小龙"}, {"email", ""},     {"role", 100},
                     {"status", 2}, {"quota", 0},           {"used_quota", 0}, {"group", ""}};

class AdminUserTest : public AdminCommandTest {};

TEST_F(AdminUserTest, ListSearchAndShow) {
  svc.route("GET", "/api/user/", FakeReply::Envelope({{"items", ojson::array({kAnn, kWide})}, {"total", 42}}));
  Outcome list = admin({"user", "list"});
  EXPECT_FALSE(list.error) << list.message();
  EXPECT_EQ(list.out,
            "2 row(s) of 42 total:\n"
            "   ID  username  role  status     quota   used  group\n"
            "   #3  ann       user  enabled   $12.50  $3.00  default  ann@x\n"
            "  #12  李小龙    root  disabled   $0.00  $0.00\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/user/?page_size=20", "GET /api/status"}));

  EXPECT_FALSE(admin({"user", "list", "--page", "2", "--limit", "0"}).error);
  EXPECT_EQ(sent().front(), "GET /api/user/?p=2");

  svc.route("GET", "/api/user/search", FakeReply::Envelope({{"items", ojson::array({kAnn})}, {"total", 1}}));
  Outcome search = admin({"user", "search", "ann x"});
  EXPECT_EQ(search.out,
            "1 match(es):\n"
            "  ID  username  role  status   group\n"
            "  #3  ann       user  enabled  default  ann@x\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/user/search?keyword=ann+x"}));

  svc.route("GET", "/api/user/3", FakeReply::Envelope(kAnn));
  Outcome show = admin({"user", "show", "3"});
  EXPECT_EQ(show.out,
            "User #3\n"
            "  username:  ann\n"
            "  email:     ann@x\n"
            "  role:      user\n"
            "  status:    enabled\n"
            "  group:     default\n"
            "  quota:     $12.50 used $3.00\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/user/3", "GET /api/status"}));

  // No rate from the service: grouped units instead of dollars.
  svc.route("GET", "/api/status", FakeReply::Text("down", 503));
  EXPECT_NE(admin({"user", "show", "3"}).out.find("  quota:     6,250,000 used 1,500,000\n"), std::string::npos);
  svc.route("GET", "/api/user/", FakeReply::Envelope({{"items", ojson::array()}, {"total", 0}}));
  EXPECT_EQ(admin({"user", "list"}).out, "No matches.\n");
}

TEST_F(AdminUserTest, ManageAndDeleteSendTheirRequests) {
  svc.route("POST", "/api/user/manage", FakeReply::Envelope(nullptr));
  svc.route("DELETE", "/api/user/5", FakeReply::Envelope(nullptr));
  Outcome enable = admin({"user", "manage", "5", "--action", "enable"});
  EXPECT_FALSE(enable.error) << enable.message();
  EXPECT_EQ(enable.out, "admin user manage: action=\"enable\" applied to user #5\n");
  EXPECT_EQ(lastBody(), R"({"id":5,"action":"enable"})");

  EXPECT_FALSE(admin({"user", "manage", "5", "--action=promote_admin", "--value", "3", "--mode", "x"}).error);
  EXPECT_EQ(lastBody(), R"({"id":5,"action":"promote_admin","value":3,"mode":"x"})");

  // A destructive verb in any letter case goes with -y, as typed.
  Outcome del = admin({"user", "manage", "5", "--action", "DELETE", "-y"});
  EXPECT_FALSE(del.error) << del.message();
  EXPECT_EQ(lastBody(), R"({"id":5,"action":"DELETE"})");
  sent();

  Outcome gone = admin({"user", "delete", "5", "-y"});
  EXPECT_EQ(gone.out, "User #5 deleted.\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"DELETE /api/user/5"}));
}

TEST_F(AdminUserTest, WordAndOptionErrorsSendNothing) {
  const std::string refuse = "Refusing to revoke without confirmation; pass -y to revoke non-interactively.";
  struct Case {
    app::Words words;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{}, "missing subcommand (try 'tollvane admin help')"},
      {{"foo"}, "unknown 'admin' subcommand \"foo\""},
      {{"User"}, "unknown 'admin' subcommand \"User\""},
      {{"user"}, "usage: tollvane admin user {list|search|show|manage|delete}"},
      {{"user", "bogus"}, "unknown 'admin user' subcommand \"bogus\""},
      {{"user", "list", "x"}, "unexpected positional arguments: [x]"},
      {{"user", "search"}, "usage: tollvane admin user search <keyword>"},
      {{"user", "search", "a", "b"}, "expected 1 positional argument(s), got 2"},
      {{"user", "show"}, "usage: tollvane admin user show <id>"},
      {{"user", "show", "x"}, "invalid id \"x\""},
      {{"user", "show", "0"}, "invalid id \"0\""},
      {{"user", "manage"}, "usage: tollvane admin user manage <id> --action <verb> [--value N]"},
      {{"user", "manage", "--action", "enable", "5"}, "invalid id \"--action\""},
      {{"user", "manage", "5"}, "--action is required"},
      {{"user", "manage", "5", "--action", "enable", "extra"}, "unexpected positional arguments: [extra]"},
      {{"user", "manage", "5", "--action", "delete"}, refuse},
      {{"user", "manage", "5", "--action", "DELETE"}, refuse},
      {{"user", "delete"}, "usage: tollvane admin user delete <id> [-y]"},
      {{"user", "delete", "-h"}, "invalid id \"-h\""},
      {{"user", "delete", "5"}, refuse},
      {{"channel"}, "usage: tollvane admin channel {test|tag|add-oauth}"},
      {{"channel", "zap"}, "unknown 'admin channel' subcommand \"zap\""},
      {{"channel", "test"}, "usage: tollvane admin channel test <id>"},
      {{"channel", "test", "x"}, "invalid channel id \"x\""},
      {{"channel", "test", "1", "2"}, "expected 1 positional argument(s), got 2"},
      {{"channel", "tag"}, "usage: tollvane admin channel tag <name> --enable|--disable"},
      {{"channel", "tag", "prod"}, "pass exactly one of --enable / --disable"},
      {{"channel", "tag", "prod", "--enable", "--disable"}, "pass exactly one of --enable / --disable"},
      {{"channel", "tag", "prod", "--enable"}, refuse},
      {{"channel", "add-oauth"},
       "usage: tollvane admin channel add-oauth antigravity --name <name> --models <models> [--group <group>] "
       "[--no-browser] [--timeout 5m]"},
      {{"channel", "add-oauth", "help"}, "unknown provider \"help\" (only 'antigravity' supports operator OAuth)"},
      {{"channel", "add-oauth", "Gemini"}, "unknown provider \"gemini\" (only 'antigravity' supports operator OAuth)"},
      {{"marketplace"}, "usage: tollvane admin marketplace {status|on|off}"},
      {{"marketplace", "flip"}, "unknown 'admin marketplace' subcommand \"flip\" (expected status|on|off)"},
  };
  // The checks come before the credentials are read: signed out, the same texts.
  for (bool signedIn : {true, false}) {
    if (!signedIn) signOut();
    for (const Case& c : cases) {
      Outcome o = admin(c.words);
      EXPECT_EQ(o.message(), c.want) << ::testing::PrintToString(c.words);
    }
  }
  EXPECT_TRUE(svc.requests().empty());

  Outcome unknown = admin({"foo"});
  EXPECT_EQ(unknown.out.rfind("tollvane admin — operator commands (admin-only)\n", 0), 0u) << unknown.out;
  EXPECT_NE(unknown.out.find("403"), std::string::npos);
  for (const app::Words& help :
       std::vector<app::Words>{{"help"}, {"--help"}, {"user", "-h"}, {"marketplace", "help"}}) {
    Outcome o = admin(help);
    EXPECT_FALSE(o.error) << o.message();
    EXPECT_FALSE(o.out.empty());
  }
  Outcome optionHelp = admin({"user", "delete", "5", "-h"});
  EXPECT_TRUE(base::is(optionHelp.error, base::ErrHelp));
  EXPECT_NE(optionHelp.err.find("skip confirmation"), std::string::npos);
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(AdminUserTest, ConfirmationOnAConsole) {
  svc.route("DELETE", "/api/user/5", FakeReply::Envelope(nullptr));
  svc.route("POST", "/api/channel/tag/enabled", FakeReply::Envelope(nullptr));
  svc.route("POST", "/api/user/manage", FakeReply::Envelope(nullptr));
  fresh("", true).prompter.answers = {false};
  Outcome no = run({"user", "delete", "5"});
  EXPECT_FALSE(no.error) << no.message();
  EXPECT_EQ(no.out, "Canceled.\n");
  EXPECT_EQ(f->prompter.asked,
            (std::vector<std::string>{"Delete user #5? This is destructive and irreversible. [y/N]"}));
  EXPECT_TRUE(svc.requests().empty());

  fresh("", true).prompter.answers = {true};
  EXPECT_FALSE(run({"user", "manage", "5", "--action", "Delete"}).error);
  EXPECT_EQ(f->prompter.asked.size(), 1u) << "any spelling of delete asks";

  fresh("", true).prompter.answers = {base::Error(cliprompt::ErrPickCancelled)};
  EXPECT_TRUE(base::is(run({"user", "delete", "5"}).error, cliprompt::ErrPickCancelled));

  fresh("", true).prompter.answers = {true};
  Outcome tag = run({"channel", "tag", "prod", "--enable"});
  EXPECT_EQ(f->prompter.asked,
            (std::vector<std::string>{
                "Enable ALL channels tagged \"prod\"? This affects every channel carrying the tag. [y/N]"}));
  EXPECT_EQ(tag.out, "Tag \"prod\" enabled.\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST /api/user/manage", "POST /api/channel/tag/enabled"}));
}

TEST_F(AdminUserTest, ChannelTestPrintsMixedValues) {
  svc.route("POST", "/api/channel/test/9", FakeReply::Text(R"({"success":true,"message":"","data":{
              "ok":true,"latency_ms":1234,"big":1000000,"small":0.00001,"ratio":0.5,"neg":-2.5e-7,
              "msg":"fine\u001b[31m","err":null,"models":["a",2,null],
              "detail":{"z":1,"a":"x","n":{"k":[true]}},"长名":"w"}})"));
  Outcome o = admin({"channel", "test", "9"});
  EXPECT_FALSE(o.error) << o.message();
  EXPECT_EQ(o.out,
            "Channel #9 test:\n"
            "  big:         1e+06\n"
            "  detail:      map[a:x n:map[k:[true]] z:1]\n"
            "  err:         <nil>\n"
            "  latency_ms:  1234\n"
            "  models:      [a 2 <nil>]\n"
            "  msg:         fine\n"
            "  neg:         -2.5e-07\n"
            "  ok:          true\n"
            "  ratio:       0.5\n"
            "  small:       1e-05\n"
            "  长名:        w\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST /api/channel/test/9"}));

  for (const ojson& data : {ojson::object(), ojson(nullptr)}) {
    svc.route("POST", "/api/channel/test/9", FakeReply::Envelope(data));
    EXPECT_EQ(admin({"channel", "test", "9"}).out, "Channel #9 test:\n  (empty result)\n");
  }
  svc.route("POST", "/api/channel/test/9", FakeReply::Envelope(ojson::array({1})));
  EXPECT_EQ(admin({"channel", "test", "9"}).message().rfind("decode response: ", 0), 0u);
}

TEST_F(AdminUserTest, TagWithYesSendsTheTag) {
  svc.route("POST", "/api/channel/tag/disabled", FakeReply::Envelope(nullptr));
  Outcome o = admin({"channel", "tag", "prod east", "--disable", "-y"});
  EXPECT_EQ(o.out, "Tag \"prod east\" disabled.\n");
  EXPECT_EQ(lastBody(), R"({"tag":"prod east"})");
}

TEST_F(AdminUserTest, MarketplaceSwitch) {
  const auto options = [this](std::vector<ojson> list) { svc.route("GET", "/api/option/", FakeReply::Envelope(list)); };
  svc.route("PUT", "/api/option/", FakeReply::Envelope(nullptr));
  options({{{"key", "marketplace.enabled"}, {"value", "true"}}, {{"key", "marketplace.enabled"}, {"value", "x"}}});
  EXPECT_EQ(admin({"marketplace", "status"}).out, "marketplace.enabled: true\n");
  EXPECT_EQ(admin({"marketplace", "on", "ignored"}).out, "marketplace.enabled: already true — no change\n");
  EXPECT_EQ(lastBody(), R"({"key":"marketplace.enabled","value":"true"})") << "written even when unchanged";
  EXPECT_EQ(admin({"marketplace", "off"}).out, "marketplace.enabled: true → false\n");
  EXPECT_EQ(lastBody(), R"({"key":"marketplace.enabled","value":"false"})");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/option/", "GET /api/option/", "PUT /api/option/",
                                              "GET /api/option/", "PUT /api/option/"}));

  options({{{"key", "other"}, {"value", "true"}}});
  EXPECT_EQ(admin({"marketplace", "status"}).out, "marketplace.enabled: <unset> (backend default: false)\n");
  EXPECT_EQ(admin({"marketplace", "on"}).out, "marketplace.enabled: <unset> → true\n");

  svc.route("PUT", "/api/option/", FakeReply::EnvelopeError("not allowed"));
  EXPECT_EQ(admin({"marketplace", "on"}).message(), "set option marketplace.enabled: not allowed");
  sent();
  svc.route("GET", "/api/option/", FakeReply::JSON({{"message", "forbidden"}}, 403));
  EXPECT_EQ(admin({"marketplace", "off"}).message(), "tollvane api 403: forbidden");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/option/"})) << "nothing written after a failed read";
}

TEST_F(AdminUserTest, RefusedAndBrokenRepliesAreOneLineErrors) {
  struct Case {
    FakeReply reply;
    std::string want;
  };
  const std::vector<Case> cases = {
      {FakeReply::JSON({{"success", false}, {"message", "permission denied"}}, 403), "tollvane api 403: "},
      {FakeReply::EnvelopeError("admins only"), "admins only"},
      {FakeReply::JSON({{"message", "expired"}}, 401), "your session expired — run 'tollvane auth login' again"},
      {FakeReply::Text("<html><body>Bad gateway</body></html>", 200), "decode response: "},
      {FakeReply::Text(R"({"success":true,"data":{"items":[)", 200), "decode response: "},
      {FakeReply::Text("upstream exploded", 502), "tollvane api 502: upstream exploded"},
  };
  for (const auto& c : cases) {
    svc.route("GET", "/api/user/", c.reply);
    Outcome o = admin({"user", "list"});
    EXPECT_EQ(o.message().rfind(c.want, 0), 0u) << o.message();
    EXPECT_EQ(o.message().find('\n'), std::string::npos);
    EXPECT_EQ(o.out, "");
  }
  signOut();
  EXPECT_EQ(admin({"user", "list"}).message(), "not logged in — run 'tollvane auth login' first");
}

}  // namespace
}  // namespace tollvane::testing_env
