// `tollvane admin log | abuse | audit` against the fake service: the --since
// windows, the exact queries and lines, the abuse table and detail block,
// the audit payload cut, and the checks made before any request.
#include <gtest/gtest.h>

#include "admin_fixture.h"

namespace tollvane::testing_env {
namespace {

using base::ojson;

class AdminLogsTest : public AdminCommandTest {};

TEST(AdminWindow, SinceForms) {
  struct Case {
    std::string since;
    std::int64_t want;
    std::string error;
  };
  const std::string days = "day count out of range (0-36500)";
  const std::string duration = "must be Unix seconds or a duration (e.g. 1h, 24h, 7d)";
  const std::vector<Case> cases = {
      {"", 0, ""},
      {"0", 0, ""},
      {"1765600000", 1765600000, ""},
      {"-5", -5, ""},
      {"7d", kNow - 604800, ""},
      {"+2d", kNow - 172800, ""},
      {"0d", kNow, ""},
      {"36500d", kNow - 36500LL * 86400, ""},
      {"36501d", 0, "--since: \"36501d\" " + days},
      {"-1d", 0, "--since: \"-1d\" " + days},
      {"1.5d", 0, "--since: \"1.5d\" " + duration},
      {"d", 0, "--since: \"d\" " + duration},
      {"90m", kNow - 5400, ""},
      {"1h30m", kNow - 5400, ""},
      {"-1h", kNow + 3600, ""},
      {"1.5h", kNow - 5400, ""},
      {"soon", 0, "--since: \"soon\" " + duration},
      {"99999999999999999999", 0, "--since: \"99999999999999999999\" " + duration},
  };
  for (const Case& c : cases) {
    auto r = cmd::admin::parseWindow(c.since, kNow);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.since << ": " << r.error().message();
      EXPECT_EQ(*r, c.want) << c.since;
    } else {
      ASSERT_FALSE(r.ok()) << c.since;
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST_F(AdminLogsTest, LogTailQueriesAndLines) {
  const ojson row = {{"id", 1},
                     {"created_at", kNow},
                     {"username", "ann"},
                     {"model_name", "gpt-4o"},
                     {"quota", 1234567},
                     {"prompt_tokens", 10},
                     {"completion_tokens", 20},
                     {"channel", 4},
                     {"content", "hello\nworld"}};
  const ojson quiet = {{"id", 2}, {"created_at", kNow + 61}, {"username", "bob"}, {"model_name", "m"}, {"channel", 0}};
  svc.route("GET", "/api/log/", FakeReply::Envelope({{"items", ojson::array({row, quiet})}, {"total", 9}}));
  Outcome o = admin({"log"});
  EXPECT_FALSE(o.error) << o.message();
  EXPECT_EQ(o.out,
            "2 row(s) of 9 total:\n"
            "  12-14 08:13:20  uid=ann  model=gpt-4o  quota=1,234,567  tokens=10/20  ch=#4\n"
            "    hello world\n"
            "  12-14 08:14:21  uid=bob  model=m  quota=0  tokens=0/0  ch=#0\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/log/?page_size=50&start_timestamp=1765696400"}));

  EXPECT_FALSE(admin({"log", "tail", "--user", "ann", "--model", "gpt-4o", "--channel", "4", "--group", "vip",
                      "--since", "7d", "--page", "2", "--limit", "10"})
                   .error);
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/log/?channel=4&group=vip&model_name=gpt-4o&p=2&page_size=10&"
                                              "start_timestamp=1765095200&username=ann"}));
  for (const char* none : {"", "0"}) {
    EXPECT_FALSE(admin({"log", "--since", none, "--limit", "0"}).error);
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/log/"})) << none;
  }
  svc.route("GET", "/api/log/", FakeReply::Envelope({{"items", nullptr}, {"total", 0}}));
  EXPECT_EQ(admin({"log"}).out, "No log rows match.\n");
}

const ojson kReport = {{"id", 5},
                       {"created_at", kNow},
                       {"reporter_email", "a@b"},
                       {"reporter_ip", "1.2.3.4"},
                       {"reporter_user_id", 9},
                       {"category", "spam"},
                       {"target_type", "channel"},
                       {"target_id", "42"},
                       {"description", "d\x1b]0;x\x07"},
                       {"evidence_url", "https://e/x"},
                       {"status", "open"},
                       {"admin_note", ""},
                       {"updated_at", kNow}};

TEST_F(AdminLogsTest, AbuseListShowAndUpdate) {
  const ojson other = {{"id", 17},           {"created_at", kNow},    {"reporter_ip", "9.9.9.9"},
                       {"category", "宣传"}, {"target_type", "user"}, {"status", "closed"}};
  svc.route("GET", "/api/admin/abuse-report",
            FakeReply::Envelope({{"items", ojson::array({kReport, other})}, {"total", 30}}));
  Outcome list = admin({"abuse", "list", "--status", "open"});
  EXPECT_FALSE(list.error) << list.message();
  EXPECT_EQ(list.out,
            "2 row(s) of 30 total:\n"
            "   ID  filed        category  target type  status  reporter\n"
            "   #5  12-14 08:13  spam      channel      open    a@b (1.2.3.4)\n"
            "  #17  12-14 08:13  宣传      user         closed  (9.9.9.9)\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/admin/abuse-report?page_size=20&status=open"}));

  svc.route("GET", "/api/admin/abuse-report/5", FakeReply::Envelope(kReport));
  EXPECT_EQ(admin({"abuse", "show", "5"}).out,
            "Report #5\n"
            "  status:       open\n"
            "  filed:        2025-12-14 08:13:20\n"
            "  reporter:     a@b (1.2.3.4) uid=9\n"
            "  category:     spam\n"
            "  target type:  channel\n"
            "  target id:    42\n"
            "  evidence:     https://e/x\n"
            "  description:  d\n");
  svc.route("GET", "/api/admin/abuse-report/6", FakeReply::Envelope({{"id", 6}}));
  EXPECT_EQ(admin({"abuse", "show", "6"}).out,
            "Report #6\n"
            "  filed:     1970-01-01 00:00:00\n"
            "  reporter:   () uid=0\n");
  sent();

  svc.route("PUT", "/api/admin/abuse-report/5", FakeReply::Envelope(nullptr));
  Outcome upd = admin({"abuse", "update", "5", "--status", "closed", "--note", "dup of #4"});
  EXPECT_EQ(upd.out, "Report #5 updated.\n");
  EXPECT_EQ(lastBody(), R"({"status":"closed","admin_note":"dup of #4"})");
  EXPECT_FALSE(admin({"abuse", "update", "5", "--note", "seen"}).error);
  EXPECT_EQ(lastBody(), R"({"admin_note":"seen"})");
  EXPECT_EQ(sent(), (std::vector<std::string>{"PUT /api/admin/abuse-report/5", "PUT /api/admin/abuse-report/5"}));

  svc.route("GET", "/api/admin/abuse-report", FakeReply::Envelope({{"items", ojson::array()}, {"total", 0}}));
  EXPECT_EQ(admin({"abuse", "list"}).out, "No reports.\n");
}

TEST_F(AdminLogsTest, AuditCutsLongPayloads) {
  std::string p200, p201;
  for (int i = 0; i < 200; ++i) p200 += "é";
  p201 = p200 + "x";
  const auto row = [](std::int64_t id, const std::string& payload) {
    return ojson{{"id", id},
                 {"created_at", kNow},
                 {"actor_id", 1},
                 {"actor_name", "root"},
                 {"action", "user.delete"},
                 {"target_type", "user"},
                 {"target_id", "5"},
                 {"payload", payload}};
  };
  svc.route("GET", "/api/admin/audit-log",
            FakeReply::Envelope({{"items", ojson::array({row(1, ""), row(2, p200), row(3, p201)})}, {"total", 3}}));
  Outcome o = admin({"audit", "--page", "2"});
  EXPECT_FALSE(o.error) << o.message();
  const std::string line = "  12-14 08:13:20 · user.delete · root (#1) · user/5\n";
  EXPECT_EQ(o.out, "3 row(s) of 3 total:\n" + line + line + "    " + p200 + "\n" + line + "    " + p200 + "…\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/admin/audit-log?p=2&page_size=20"}));
  svc.route("GET", "/api/admin/audit-log", FakeReply::Envelope({{"items", ojson::array()}, {"total", 0}}));
  EXPECT_EQ(admin({"audit"}).out, "No audit rows.\n");
}

TEST_F(AdminLogsTest, WordAndOptionErrorsSendNothing) {
  struct Case {
    app::Words words;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"log", "extra"}, "unexpected positional arguments: [extra]"},
      {{"log", "tail", "--since", "36501d"}, "--since: \"36501d\" day count out of range (0-36500)"},
      {{"log", "--since=1.5d"}, "--since: \"1.5d\" must be Unix seconds or a duration (e.g. 1h, 24h, 7d)"},
      {{"abuse"}, "usage: tollvane admin abuse {list|show|update}"},
      {{"abuse", "nope"}, "unknown 'admin abuse' subcommand \"nope\""},
      {{"abuse", "list", "x"}, "unexpected positional arguments: [x]"},
      {{"abuse", "show"}, "usage: tollvane admin abuse show <id>"},
      {{"abuse", "show", "-1"}, "invalid id \"-1\""},
      {{"abuse", "update"}, "usage: tollvane admin abuse update <id> --status X [--note N]"},
      {{"abuse", "update", "5"}, "pass at least one of --status / --note"},
      {{"abuse", "update", "--status", "x", "5"}, "invalid id \"--status\""},
      {{"audit", "x"}, "unexpected positional arguments: [x]"},
  };
  signOut();
  for (const Case& c : cases) EXPECT_EQ(admin(c.words).message(), c.want) << ::testing::PrintToString(c.words);
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(AdminLogsTest, ServiceRefusalsPassThrough) {
  svc.route("GET", "/api/admin/audit-log", FakeReply::JSON({{"message", "expired"}}, 401));
  EXPECT_EQ(admin({"audit"}).message(), "your session expired — run 'tollvane auth login' again");
  svc.route("PUT", "/api/admin/abuse-report/5", FakeReply::EnvelopeError("unknown status"));
  EXPECT_EQ(admin({"abuse", "update", "5", "--status", "weird"}).message(), "unknown status");
}

}  // namespace
}  // namespace tollvane::testing_env
