// `tollvane events` against the fake service's event stream: the usage, the
// type filter, one line per event, warnings on standard error (or none with
// --quiet), the session-expired end on a 401, and a stop ending with success.
#include "cli/cmd/events/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "account_fixture.h"
#include "base/flags.h"

namespace tollvane::testing_env {
namespace {

using namespace std::chrono_literals;

// Drives the events command against a fake service whose replies are scripted per connection, then
// checks its two output streams, its returned error and the requests it made. Refused or finished
// connections lead to another attempt, so a run lasts until a 401 or a stop request ends it. The
// short reconnect delays, from 5 ms up to 20 ms, keep those repeated attempts quick.
const api::EventStreamTiming kFast{.firstDelay = 5ms, .maxDelay = 20ms, .stableAfter = 60s, .idleLimit = 5s};

class EventsCommandTest : public AccountCommandTest {
 protected:
  // Each connection gets the next reply; the last one repeats.
  void script(std::vector<FakeReply> replies) {
    // The handler outlives this call, so it owns the replies and shares the counter. With three
    // replies the indexes run 0, 1, 2, 2, and so on; the list must not be empty, because size() -
    // 1 would wrap.
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    svc.route("GET", "/api/cli/events", [replies, next](const testsupport::RecordedRequest&) {
      return replies[std::min(next->fetch_add(1), replies.size() - 1)];
    });
  }
  // A default stop token can never be triggered, so a test that passes none and gets as far as
  // connecting needs a script ending in 401.
  base::Error run(const app::Words& words, std::stop_token stop = {}) {
    return cmd::events::runWith(fresh().ctx, words, std::move(stop), kFast);
  }
};

TEST_F(EventsCommandTest, HelpAndOptionErrors) {
  EXPECT_FALSE(run({"help"}));
  EXPECT_EQ(f->out.str(),
            "tollvane events — subscribe to the live event stream\n\nUSAGE\n"
            "  tollvane events [--quiet] [--types <a,b,c>]\n\nFLAGS\n"
            "  --quiet            Suppress non-event chatter (transport warnings)\n"
            "  --types <list>     Only print these event types (CSV; default: all)\n\n");
  base::Error help = run({"--quiet", "--help"});
  EXPECT_TRUE(base::is(help, base::ErrHelp));
  EXPECT_NE(f->err.str().find("filter to these event types (CSV)"), std::string::npos);
  EXPECT_FALSE(run({"help", "me"}));  // a help word first always wins
  EXPECT_EQ(run({"--quiet", "extra"}).message(), "unexpected positional arguments: [extra]");
  signOut();
  EXPECT_EQ(run({}).message(), "not logged in — run 'tollvane auth login' first");
  // Covers every run above: help, bad options and a missing login all end before anything is sent.
  EXPECT_TRUE(svc.requests().empty());
}

TEST(EventsTypes, BlanksAndEmptyPiecesAreDropped) {
  EXPECT_EQ(cmd::events::parseTypes(" a, b ,,c"), (std::vector<std::string>{"a", "b", "c"}));
  // Blanks inside a name go too, so this is more than trimming the ends.
  EXPECT_EQ(cmd::events::parseTypes("new ticket,\tdm"), (std::vector<std::string>{"newticket", "dm"}));
  EXPECT_TRUE(cmd::events::parseTypes("  ").empty());
  EXPECT_TRUE(cmd::events::parseTypes(",,,").empty());
}

TEST_F(EventsCommandTest, PrintsFilteredEventsAndWarnsUntilTheSessionIsRefused) {
  script({FakeReply::Text("busy", 503),
          FakeReply::EventStream({"event: hello\ndata: {}\n\n", "event: notify\ndata: {\"n\":1}\n\n",
                                  "event: dm\ndata: line one\ndata: line two\n\n", "event: other\ndata: x\n\n"}),
          FakeReply::JSON({{"success", false}}, 401)});
  base::Error err = run({"--types", "notify, dm"});
  EXPECT_EQ(err.message(), "your session expired — run 'tollvane auth login' again");
  // The hello and other events are filtered out, and the two data lines of dm are joined by a
  // space. The time is the fake clock's: kNow is 29600 seconds past midnight UTC, which is
  // 08:13:20.
  EXPECT_EQ(f->out.str(),
            "Connected. Streaming events (Ctrl-C to stop)…\n"
            "[08:13:20] notify  {\"n\":1}\n"
            "[08:13:20] dm  line one line two\n");
  EXPECT_NE(f->err.str().find("[transport] tollvane api 503: events: server returned 503 — reconnecting\n"),
            std::string::npos)
      << f->err.str();
  EXPECT_EQ(f->err.str().find("401"), std::string::npos) << "the refusal is not a warning";
  auto reqs = svc.requests("GET", "/api/cli/events");
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer acc");
  EXPECT_EQ(reqs[0].header("Tollvane-User-Id"), "7");
}

TEST_F(EventsCommandTest, QuietHidesWarningsAndNothingIsConnectedWithoutAnAnswer) {
  script({FakeReply::Text("down", 502), FakeReply::Text("down", 502), FakeReply::JSON({}, 401)});
  EXPECT_EQ(run({"--quiet"}).message(), "your session expired — run 'tollvane auth login' again");
  EXPECT_EQ(f->err.str(), "");
  EXPECT_EQ(f->out.str(), "") << "no stream line ever arrived";
}

TEST_F(EventsCommandTest, AStopEndsWithSuccess) {
  std::promise<void> connected;
  auto once = std::make_shared<std::atomic<bool>>(false);
  svc.route("GET", "/api/cli/events", [&connected, once](const testsupport::RecordedRequest&) {
    // A reconnect may call the handler again, and setting a promise twice throws.
    if (!once->exchange(true)) connected.set_value();
    return FakeReply::EventStream({": hi\n", ": still here\n"}, 300ms);
  });
  std::stop_source stop;
  auto stopper = std::async(std::launch::async, [&] {
    // Waiting for the first request makes the stop arrive during a connection, not before the
    // command has started.
    connected.get_future().wait();
    stop.request_stop();
  });
  EXPECT_FALSE(run({}, stop.get_token()));
  stopper.get();
}

}  // namespace
}  // namespace tollvane::testing_env
