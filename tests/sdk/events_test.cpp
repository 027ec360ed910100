// The live event stream: the event-stream parser on scripted bodies, the
// idle limit, the bounded queue, and the reconnect loop against the fake
// service (headers, 401 ends it, other failures are retried).
#include "sdk/api/events.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane::api {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::FakeService;

// A body fed by the test: read() waits for bytes, the end, or the stop the
// parser requests when it finishes.
class FedStream : public base::http::ResponseStream {
 public:
  explicit FedStream(std::stop_token stop) : stop_(std::move(stop)) {}
  int status() const override { return 200; }
  const base::http::Headers& headers() const override { return headers_; }
  const std::string& url() const override { return url_; }
  void feed(std::string bytes) {
    std::lock_guard lk(mu_);
    data_ += bytes;
    cv_.notify_all();
  }
  void end(base::Error err = {}) {
    std::lock_guard lk(mu_);
    ended_ = true;
    err_ = std::move(err);
    cv_.notify_all();
  }
  base::Result<std::size_t> read(char* buf, std::size_t n) override {
    std::unique_lock lk(mu_);
    if (!cv_.wait(lk, stop_, [&] { return !data_.empty() || ended_; })) return base::Error::New("stopped");
    if (data_.empty()) {
      if (err_) return err_;
      return std::size_t{0};
    }
    const std::size_t k = std::min(n, data_.size());
    data_.copy(buf, k);
    data_.erase(0, k);
    consumed_ += k;
    cv_.notify_all();
    return k;
  }
  void close() override {}
  // Bytes handed out so far.
  std::size_t consumed() {
    std::lock_guard lk(mu_);
    return consumed_;
  }
  // Waits until at least n bytes have been handed out; false at the time-out.
  bool waitConsumed(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, timeout, [&] { return consumed_ >= n; });
  }

 private:
  std::stop_token stop_;
  base::http::Headers headers_;
  std::string url_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::string data_;
  std::size_t consumed_ = 0;
  bool ended_ = false;
  base::Error err_;
};

struct Parsed {
  std::vector<Event> events;
  base::Error err;
};

// Parses a whole body, handed over in pieces of `piece` bytes.
Parsed parseWhole(const std::string& body, std::size_t piece = 7, base::Error endErr = {}) {
  std::stop_source stop;
  FedStream s(stop.get_token());
  for (std::size_t i = 0; i < body.size(); i += piece) s.feed(body.substr(i, piece));
  s.end(endErr);
  EventQueue q(1000);
  Parsed p;
  p.err = parseSSE(base::Context::Background(), s, q, stop);
  q.close();
  while (auto ev = q.pop()) p.events.push_back(*ev);
  return p;
}

TEST(EventStreamParse, DeliversNamedEventsWithDataAndDropsTheRest) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<Event> want;
  };
  const std::string big(kMaxEventBytes, 'x');
  const std::vector<Case> cases = {
      {"hello is dropped, notify delivered",
       "event: hello\ndata: {}\n\nevent: notify\ndata: {\"a\":1}\n\n",
       {{"notify", "{\"a\":1}"}}},
      {"heartbeat dropped", "event: heartbeat\ndata: 1\n\n", {}},
      {"data lines joined, blanks trimmed", "event: dm\ndata: one\ndata:two\n\n", {{"dm", "one\ntwo"}}},
      {"data without a name", "data: x\n\n", {}},
      {"name without data", "event: notify\n\n", {}},
      {"later event line wins", "event: a\nevent:  b \ndata: x\n\n", {{"b", "x"}}},
      {"CRLF lines", "event: notify\r\ndata: x\r\n\r\n", {{"notify", "x"}}},
      {"comments, id and retry ignored", ": ping\nid: 7\nretry: 10\nevent: n\ndata: d\n\n", {{"n", "d"}}},
      {"unfinished event at the end", "event: n\ndata: d\n\nevent: m\ndata: e\n", {{"n", "d"}}},
      {"cut last line is dropped",
       "event: n\ndata: d\n\nevent: m\ndata: e\n\nevent: z\ndata: partial",
       {{"n", "d"}, {"m", "e"}}},
      {"exactly the largest event", "event: big\ndata: " + big + "\n\n", {{"big", big}}},
      {"size counts per event", "event: a\ndata: " + big + "\n\nevent: b\ndata: y\n\n", {{"a", big}, {"b", "y"}}},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {1u, 7u, 4096u}) {
      if (piece == 1 && c.body.size() > 10000) continue;
      Parsed p = parseWhole(c.body, piece);
      EXPECT_FALSE(p.err) << c.name << ": " << p.err.message();
      EXPECT_EQ(p.events, c.want) << c.name << " (pieces of " << piece << ")";
    }
  }
}

TEST(EventStreamParse, FailuresEndTheConnectionWithTheirText) {
  Parsed over = parseWhole("event: a\ndata: " + std::string(kMaxEventBytes, 'x') + "\ndata: y\n\n", 65536);
  EXPECT_EQ(over.err.message(), "events: event exceeded 1048576 bytes without boundary — reconnecting");
  EXPECT_TRUE(over.events.empty());

  Parsed longLine = parseWhole("data: " + std::string(kMaxEventLineBytes + 10, 'x') + "\n", 65536);
  EXPECT_EQ(longLine.err.message().rfind("events: read: ", 0), 0u) << longLine.err.message();

  Parsed cut = parseWhole("event: a\ndata: 1\n\n", 7, base::Error::New("connection reset"));
  EXPECT_EQ(cut.err.message(), "events: read: connection reset");
  EXPECT_EQ(cut.events, (std::vector<Event>{{"a", "1"}}));
}

// The heap in use, large blocks (which the allocator maps on their own) included.
std::size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// A body that repeats one line `count` times, made up as it is read, and
// that notes the largest heap in use while it is read from.
class RepeatedLines : public base::http::ResponseStream {
 public:
  RepeatedLines(std::string line, std::size_t count) : line_(std::move(line)), left_(line_.size() * count) {}
  int status() const override { return 200; }
  const base::http::Headers& headers() const override { return headers_; }
  const std::string& url() const override { return url_; }
  base::Result<std::size_t> read(char* buf, std::size_t n) override {
    const std::size_t k = std::min(n, left_);
    for (std::size_t i = 0; i < k; ++i) buf[i] = line_[(handed_ + i) % line_.size()];
    handed_ += k;
    left_ -= k;
    if (++reads_ % 256 == 0) peak_ = std::max(peak_, heapInUse());
    return k;
  }
  void close() override {}
  std::size_t handed() const { return handed_; }
  std::size_t peakHeap() const { return peak_; }

 private:
  std::string line_;
  std::size_t left_, handed_ = 0, reads_ = 0, peak_ = 0;
  base::http::Headers headers_;
  std::string url_;
};

// A stream of empty data lines that never ends its event: what the parser
// holds is counted (a line feed each), so the connection ends at the bound
// after about a million lines and the heap stays flat, instead of growing by
// a held empty line each.
TEST(EventStreamParse, AFloodOfEmptyDataLinesIsBounded) {
  constexpr std::size_t kLines = 4 * 1024 * 1024;  // 24 MiB of "data:\n"
  std::stop_source stop;
  RepeatedLines body("data:\n", kLines);
  EventQueue q;
  const std::size_t before = heapInUse();
  base::Error err = parseSSE(base::Context::Background(), body, q, stop, 10s);
  EXPECT_EQ(err.message(), "events: event exceeded 1048576 bytes without boundary — reconnecting");
  // Ended at the bound (plus what the reader had read ahead), not at the end.
  EXPECT_LT(body.handed(), (kMaxEventBytes + 2) * 6 + 256 * 1024);
  EXPECT_LT(body.peakHeap() - std::min(before, body.peakHeap()), std::size_t{16} << 20);
  EXPECT_EQ(q.size(), 0u);
}

TEST(EventStreamParse, SilenceEndsTheConnectionButCommentsKeepItOpen) {
  {
    std::stop_source stop;
    FedStream s(stop.get_token());
    EventQueue q;
    base::Error err = parseSSE(base::Context::Background(), s, q, stop, 100ms);
    EXPECT_EQ(err.message(), "events: idle for 100ms — reconnecting");
  }
  {
    std::stop_source stop;
    FedStream s(stop.get_token());
    EventQueue q;
    std::atomic<bool> done{false};
    // A comment line every 20 ms for half as long again as the 1 s limit, then
    // an event and the end. Each gap stays far below the limit, so that a busy
    // machine's scheduling (a 20 ms gap once grew past 200 ms) cannot pass for
    // silence, while the stream as a whole outlives the limit.
    std::thread feeder([&] {
      const auto until = std::chrono::steady_clock::now() + 1500ms;
      while (std::chrono::steady_clock::now() < until) {
        s.feed(":\n");
        std::this_thread::sleep_for(20ms);
      }
      s.feed("event: n\ndata: d\n\n");
      s.end();
      done = true;
    });
    base::Error err = parseSSE(base::Context::Background(), s, q, stop, 1000ms);
    feeder.join();
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(q.size(), 1u);
  }
}

TEST(EventStreamParse, AFullQueueHoldsTheParserUntilCancelled) {
  std::stop_source stop;
  FedStream s(stop.get_token());
  std::string body;
  for (int i = 0; i < 5; ++i) body += "event: n\ndata: " + std::to_string(i) + "\n\n";
  s.feed(body);
  EventQueue q(2);
  std::stop_source cancel;
  base::Error err;
  std::thread parser([&] { err = parseSSE(base::Context().withStop(cancel.get_token()), s, q, stop, 10s); });
  bool timedOut = false;
  auto first = q.popFor(10s, &timedOut);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Data, "0");
  // The queue refills to its capacity and stays there while nobody reads.
  for (int i = 0; i < 500 && q.size() < 2; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(q.size(), 2u);
  cancel.request_stop();
  parser.join();
  EXPECT_FALSE(err) << "cancellation is not an error";
  EXPECT_EQ(q.size(), 2u);
}

TEST(EventStreamParse, AFullQueueBoundsHowFarTheBodyIsReadAhead) {
  std::stop_source stop;
  FedStream s(stop.get_token());
  std::string body;
  for (int i = 0; body.size() < 1024 * 1024; ++i) body += "event: n\ndata: " + std::to_string(i) + "\n\n";
  s.feed(body);
  EventQueue q(2);
  std::stop_source cancel;
  std::thread parser([&] { (void)parseSSE(base::Context().withStop(cancel.get_token()), s, q, stop, 10s); });
  // Nobody takes events: the queue fills, the reader may run ahead some
  // way, and then waits. The reader can get that far before the parser has
  // queued anything, so the queue is waited for on its own.
  EXPECT_TRUE(s.waitConsumed(64 * 1024, 10s));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (q.size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  cancel.request_stop();
  parser.join();
  EXPECT_EQ(q.size(), 2u);
  EXPECT_LE(s.consumed(), 256u * 1024u) << "read ahead of a full queue";
}

TEST(EventStreamJitter, StaysWithinAQuarterOfTheDelay) {
  EXPECT_EQ(jitter(0ns), 0ns);
  EXPECT_EQ(jitter(-5ns), 0ns);
  EXPECT_EQ(jitter(3ns), 3ns);  // no room for an extra
  for (int i = 0; i < 200; ++i) {
    auto j = jitter(std::chrono::nanoseconds(250ms));
    EXPECT_GE(j, std::chrono::nanoseconds(250ms));
    EXPECT_LT(j, std::chrono::nanoseconds(250ms) + std::chrono::nanoseconds(250ms) / 4);
  }
}

class EventSubscriptionTest : public ::testing::Test {
 protected:
  FakeService svc;
  testsupport::ScopedEnv proxy{"HTTP_PROXY", std::nullopt};
  EventStreamTiming fast{.firstDelay = 20ms, .maxDelay = 80ms, .stableAfter = 60s, .idleLimit = 5s};

  // A client with a language: the stream leaves it out all the same.
  Client client() { return Client::New(svc.url(), "tok", {.language = "de"}).WithUserID(42); }

  // Each connection gets the next reply; the last one repeats.
  void script(std::vector<FakeReply> replies) {
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    svc.route("GET", "/api/cli/events", [replies, next](const testsupport::RecordedRequest&) {
      const std::size_t i = next->fetch_add(1);
      return replies[std::min(i, replies.size() - 1)];
    });
  }
};

TEST_F(EventSubscriptionTest, RetriesFailuresAndDeliversEventsUntilA401) {
  script({FakeReply::Text("busy", 503),
          FakeReply::EventStream({"event: hello\ndata: {}\n\n", "event: notify\ndata: {\"n\":1}\n\n"}),
          FakeReply::JSON({{"success", false}}, 401)});
  std::vector<std::string> errors;
  std::mutex mu;
  auto sub = SubscribeEvents(
      client(), base::Context::Background(),
      [&](const base::Error& e) {
        std::lock_guard lk(mu);
        errors.push_back(e.message());
      },
      fast);
  std::vector<Event> got;
  while (auto ev = sub.events().pop()) got.push_back(*ev);  // ends when the 401 closes the queue
  EXPECT_EQ(got, (std::vector<Event>{{"notify", "{\"n\":1}"}}));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("events: server returned 503"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("events: server returned 401"), std::string::npos) << errors[1];
  auto reqs = svc.requests("GET", "/api/cli/events");
  ASSERT_EQ(reqs.size(), 3u);  // not retried after the 401
  for (const auto& r : reqs) {
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    EXPECT_EQ(r.header("Tollvane-User-Id"), "42");
    EXPECT_EQ(r.header("Accept"), "text/event-stream");
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
    EXPECT_FALSE(r.headers.has("Accept-Language"));
  }
}

TEST_F(EventSubscriptionTest, WaitsGrowAfterQuickFailures) {
  script({FakeReply::Text("busy", 503)});
  std::vector<std::chrono::steady_clock::time_point> at;
  std::mutex mu;
  std::condition_variable cv;
  auto sub = SubscribeEvents(
      client(), base::Context::Background(),
      [&](const base::Error&) {
        std::lock_guard lk(mu);
        at.push_back(std::chrono::steady_clock::now());
        cv.notify_all();
      },
      fast);
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, 30s, [&] { return at.size() >= 5; }));
  }
  sub.cancel();
  EXPECT_FALSE(sub.events().pop()) << "cancelling closes the queue";
  std::lock_guard lk(mu);
  // 20, 40, 80, then the 80 ms cap: each wait at least its delay.
  const std::chrono::milliseconds least[] = {20ms, 40ms, 80ms, 80ms};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_GE(at[i + 1] - at[i], least[i]) << "wait " << i;
}

TEST_F(EventSubscriptionTest, CancellingTheCallerEndsAnOpenStream) {
  // A stream that sends one event and then stays open a while.
  script({FakeReply::EventStream({"event: n\ndata: 1\n\n", ": still here\n"}, 500ms)});
  std::stop_source caller;
  auto sub = SubscribeEvents(client(), base::Context().withStop(caller.get_token()), nullptr, fast);
  auto ev = sub.events().pop();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Type, "n");
  caller.request_stop();
  EXPECT_FALSE(sub.events().pop());
}

}  // namespace
}  // namespace tollvane::api
