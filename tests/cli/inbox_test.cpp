// `tollvane inbox dm | notify` against the fake service: the requests, the
// viewer's side of threads and messages, the word checks made before any
// request, and the service's bad answers.
#include <gtest/gtest.h>

#include "account_fixture.h"
#include "cli/cmd/inbox/inbox.h"

namespace tollvane::testing_env {
namespace {

using base::ojson;

class InboxCommandTest : public AccountCommandTest {
 protected:
  struct Outcome {
    std::string out;
    base::Error error;
    std::string message() const { return error ? error.message() : ""; }
  };
  Outcome dm(const app::Words& w) {
    auto& c = fresh();
    base::Error e = cmd::inbox::RunDM(c.ctx, w);
    return {c.out.str(), e};
  }
  Outcome notify(const app::Words& w) {
    auto& c = fresh();
    base::Error e = cmd::inbox::RunNotify(c.ctx, w);
    return {c.out.str(), e};
  }
};

// The signed-in user is uid 7.
const ojson kThread = {{"id", 3},
                       {"user_a_id", 7},
                       {"user_b_id", 9},
                       {"user_a_username", "me"},
                       {"user_b_username", "bob\x1b[1m"},
                       {"subject", "GPU\nrental"},
                       {"unread_for_viewer", 2},
                       {"last_message_at", 1765699999},
                       {"created_at", 1765600000}};

TEST_F(InboxCommandTest, ThreadsNameTheOtherSide) {
  ojson theirs = {
      {"id", 4}, {"user_a_id", 5}, {"user_b_id", 7}, {"user_a_username", "ann"}, {"last_message_at", 1765670400}};
  svc.route("GET", "/api/dm/thread", FakeReply::Envelope({{"items", ojson::array({kThread, theirs})}, {"total", 12}}));
  Outcome o = dm({"threads", "--page", "2"});
  ASSERT_FALSE(o.error) << o.message();
  EXPECT_EQ(o.out,
            "2 thread(s) of 12 total:\n"
            "  (2) [#3] 12-14 08:13 with uid=9 (bob)\n"
            "        GPU rental\n"
            "    [#4] 12-14 00:00 with uid=5 (ann)\n");
  EXPECT_FALSE(dm({"threads", "--limit", "0"}).error);
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/dm/thread?p=2&page_size=20", "GET /api/dm/thread"}));

  api::DMThread t{.ID = 3, .UserAID = 7, .UserBID = 9, .UserAUsername = "me"};
  EXPECT_EQ(cmd::inbox::threadCounterpart(0, t), "uid=7 (me) ↔ uid=9 ()");
  EXPECT_EQ(cmd::inbox::threadCounterpart(9, t), "uid=7 (me)");
  EXPECT_EQ(cmd::inbox::threadCounterpart(4, t), "uid=7 (me) ↔ uid=9 ()");

  svc.route("POST", "/api/dm/thread", FakeReply::Envelope(kThread));
  EXPECT_EQ(dm({"open", "9"}).out, "Thread #3  with uid=9 (bob)\n");
  EXPECT_EQ(svc.lastRequest()->body, R"({"peer_user_id":9})");
}

TEST_F(InboxCommandTest, MessagesMarkTheViewersDirection) {
  ojson msgs = ojson::array(
      {{{"id", 41}, {"thread_id", 3}, {"sender_user_id", 7}, {"body", "hi\nthere"}, {"created_at", 1765699999}},
       {{"id", 42}, {"thread_id", 3}, {"sender_user_id", 9}, {"body", "yo"}, {"created_at", 1765700000}}});
  svc.route("GET", "/api/dm/thread/3/messages", FakeReply::Envelope(msgs));
  Outcome o = dm({"messages", "3", "--after", "40"});
  ASSERT_FALSE(o.error) << o.message();
  EXPECT_EQ(o.out,
            "  → [#41] 12-14 08:13  uid=7: hi there\n"
            "  ← [#42] 12-14 08:13  uid=9: yo\n");
  EXPECT_FALSE(dm({"messages", "3", "--after", "0"}).error);
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/dm/thread/3/messages?after=40&limit=50",
                                              "GET /api/dm/thread/3/messages?limit=50"}));
  svc.route("GET", "/api/dm/thread/3/messages", FakeReply::Envelope(ojson::array()));
  EXPECT_EQ(dm({"messages", "3"}).out, "(no messages)\n");
}

TEST_F(InboxCommandTest, SendCountContactsAndRead) {
  svc.route("POST", "/api/dm/thread/12/messages", FakeReply::Envelope({{"id", 77}, {"created_at", 1765700000}}));
  EXPECT_EQ(dm({"send", "12", "hello", "world"}).out, "Sent #77 at 2025-12-14 08:13:20\n");
  EXPECT_EQ(lastBody(), R"({"body":"hello world"})");
  svc.route("GET", "/api/dm/unread-count", FakeReply::Envelope({{"unread_threads", 4}}));
  EXPECT_EQ(dm({"count"}).out, "4 unread\n");
  svc.route("GET", "/api/dm/contacts",
            FakeReply::Envelope(
                ojson::array({{{"user_id", 9}, {"username", "bob"}}, {{"user_id", 5}, {"username", "ann"}}})));
  EXPECT_EQ(dm({"contacts"}).out, "2 contact(s):\n  uid=9  bob\n  uid=5  ann\n");
  svc.route("POST", "/api/dm/thread/3/read", FakeReply::Envelope(nullptr));
  EXPECT_EQ(dm({"read", "3"}).out, "Marked thread #3 as read.\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST /api/dm/thread/12/messages", "GET /api/dm/unread-count",
                                              "GET /api/dm/contacts", "POST /api/dm/thread/3/read"}));
  svc.route("GET", "/api/dm/contacts", FakeReply::Envelope(ojson::array()));
  EXPECT_EQ(dm({"contacts"}).out, "No DM contacts yet.\n");
  svc.route("GET", "/api/dm/thread", FakeReply::Envelope({{"items", ojson::array()}, {"total", 0}}));
  EXPECT_EQ(dm({"threads"}).out, "No DM threads.\n");
}

TEST_F(InboxCommandTest, WordsAreCheckedBeforeAnyRequest) {
  struct Case {
    app::Words words;
    std::string want;
    bool notifyPkg = false;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "missing subcommand"},
           {{"bogus"}, "unknown 'dm' subcommand \"bogus\""},
           {{"send", "12"}, "usage: tollvane inbox dm send <thread_id> <body>"},
           {{"send", "x", "hi"}, "invalid thread_id \"x\""},
           {{"send"}, "missing <thread_id>"},
           {{"messages", "--after", "40", "12"}, "invalid thread_id \"--after\""},
           {{"messages", "12", "extra"}, "unexpected positional arguments: [extra]"},
           {{"open"}, "expected 1 positional argument(s), got 0"},
           {{"open", "0"}, "invalid other_user_id \"0\""},
           {{"read", "1", "2"}, "expected 1 positional argument(s), got 2"},
           {{"count", "x"}, "expected 0 positional argument(s), got 1"},
           {{"contacts", "x"}, "unexpected positional arguments: [x]"},
           {{"bogus"}, "unknown 'notify' subcommand \"bogus\"", true},
           {{"read"}, "usage: tollvane inbox notify read <id>", true},
           {{"read", "1", "2"}, "expected 1 positional argument(s), got 2", true},
           {{"read", "-3"}, "invalid id \"-3\"", true},
           {{"readall", "now"}, "unexpected positional arguments: [now]", true},
       }) {
    Outcome o = c.notifyPkg ? notify(c.words) : dm(c.words);
    EXPECT_EQ(o.message(), c.want) << ::testing::PrintToString(c.words);
  }
  EXPECT_TRUE(svc.requests().empty());
  // Help words: first, or second whatever the first word is.
  EXPECT_EQ(notify({"bogus", "--help"}).out.rfind("tollvane inbox notify — in-app notifications\n", 0), 0u);
  EXPECT_EQ(dm({"read", "-h"}).out.rfind("tollvane inbox dm — direct messages with other users\n", 0), 0u);
  EXPECT_FALSE(dm({"help"}).error);
}

TEST_F(InboxCommandTest, NotificationsListCountAndMark) {
  const std::string body121 = std::string(119, 'x') + "éz";
  ojson items =
      ojson::array({{{"id", 8}, {"type", "billing"}, {"title", ""}, {"body", body121}, {"created_at", 1765699999}},
                    {{"id", 9},
                     {"type", "x"},
                     {"title", "Welcome"},
                     {"body", std::string(120, 'y')},
                     {"read_at", 1765690000},
                     {"created_at", 1765670400}}});
  svc.route("GET", "/api/notification", FakeReply::Envelope({{"items", items}, {"total", 30}}));
  Outcome o = notify({});
  ASSERT_FALSE(o.error) << o.message();
  EXPECT_EQ(o.out,
            "2 row(s) of 30 total:\n"
            "  • [#8] 12-14 08:13  billing\n"
            "        " +
                std::string(119, 'x') +
                "é…\n"
                "    [#9] 12-14 00:00  Welcome\n"
                "        " +
                std::string(120, 'y') + "\n");
  EXPECT_FALSE(notify({"list", "--unread", "--limit", "0", "--page", "2"}).error);
  EXPECT_EQ(sent(),
            (std::vector<std::string>{"GET /api/notification?page_size=20", "GET /api/notification?p=2&unread=1"}));

  svc.route("GET", "/api/notification", FakeReply::Envelope({{"items", ojson::array()}, {"total", 0}}));
  EXPECT_EQ(notify({"list", "--unread"}).out, "No unread notifications.\n");
  EXPECT_EQ(notify({"list"}).out, "No notifications.\n");
  svc.route("GET", "/api/notification/unread-count", FakeReply::Envelope({{"unread", 3}}));
  EXPECT_EQ(notify({"count"}).out, "3 unread\n");
  svc.route("POST", "/api/notification/8/read", FakeReply::Envelope(nullptr));
  EXPECT_EQ(notify({"read", "8"}).out, "Marked #8 as read.\n");
  svc.route("POST", "/api/notification/read-all", FakeReply::Envelope({{"flipped", 5}}));
  EXPECT_EQ(notify({"readall"}).out, "Marked 5 notification(s) as read.\n");
}

TEST_F(InboxCommandTest, BadAnswersAndSession) {
  for (const auto& [reply, want] : std::vector<std::pair<FakeReply, std::string>>{
           {FakeReply::Text("<html>oops</html>"), "decode response: "},
           {FakeReply::Text(R"({"success":true,"data":{"items":[)"), "decode response: "},
           {FakeReply::JSON({{"message", "expired"}}, 401), "your session expired — run 'tollvane auth login' again"},
           {FakeReply::JSON({{"message", "slow down"}}, 429), "tollvane api 429: slow down"},
           {FakeReply::Text("boom", 500), "tollvane api 500: boom"},
       }) {
    svc.route("GET", "/api/notification", reply);
    svc.route("GET", "/api/dm/thread", reply);
    for (Outcome o : {notify({}), dm({"threads"})}) {
      EXPECT_EQ(o.message().rfind(want, 0), 0u) << o.message();
      EXPECT_EQ(o.message().find('\n'), std::string::npos);
      EXPECT_EQ(o.out, "");
    }
  }
  svc.route("POST", "/api/dm/thread/3/messages", FakeReply::EnvelopeError("thread closed"));
  EXPECT_EQ(dm({"send", "3", "hi"}).message(), "thread closed");
  signOut();
  EXPECT_EQ(notify({"count"}).message(), "not logged in — run 'tollvane auth login' first");
}

}  // namespace
}  // namespace tollvane::testing_env
