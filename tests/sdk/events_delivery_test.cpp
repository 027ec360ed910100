// The live event stream delivers an event as soon as its closing blank line
// has arrived: a service that sends one event and then stays quiet must not
// leave it waiting for more bytes or for the end of the connection.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "base/server.h"
#include "sdk/api/events.h"

namespace tollvane::api {
namespace {

using namespace std::chrono_literals;

// Holds the service's reply open until the test lets it go.
struct Hold {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  void wait() {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return released; });
  }
  void release() {
    std::lock_guard lk(mu);
    released = true;
    cv.notify_all();
  }
};

// Lets the held handler return before the server that runs it is stopped.
struct ReleaseOnExit {
  std::shared_ptr<Hold> hold;
  ~ReleaseOnExit() { hold->release(); }
};

using Send = std::function<void(base::server::ResponseWriter&)>;

Send chunks(std::vector<std::string> pieces) {
  return [pieces](base::server::ResponseWriter& w) {
    w.headers().set("Content-Type", "text/event-stream");
    for (const auto& p : pieces) (void)w.write(p);
  };
}

TEST(EventStreamDelivery, AnEventArrivesWhileTheStreamStaysOpen) {
  struct Case {
    const char* name;
    Send send;
    std::vector<Event> want;
  };
  // A burst in one write, larger than the reader's read-ahead: the last
  // event must not wait for what comes after it.
  std::string burst;
  std::vector<Event> burstEvents;
  for (int i = 0; i < 3000; ++i) {
    burst += "event: notify\ndata: {\"n\":" + std::to_string(i) + "}\n\n";
    burstEvents.push_back({"notify", "{\"n\":" + std::to_string(i) + "}"});
  }
  const std::vector<Case> cases = {
      {"one chunk", chunks({"event: notify\ndata: {\"n\":1}\n\n"}), {{"notify", "{\"n\":1}"}}},
      {"CRLF lines", chunks({"event: notify\r\ndata: x\r\n\r\n"}), {{"notify", "x"}}},
      {"after hello and a heartbeat",
       chunks({"event: hello\ndata: {}\n\n", "event: heartbeat\ndata: 1\n\n", ": ping\n", "event: dm\ndata: hi\n\n"}),
       {{"dm", "hi"}}},
      {"split across chunks", chunks({"event: notify\nda", "ta: one\ndata: two\n", "\n"}), {{"notify", "one\ntwo"}}},
      {"a burst", chunks({burst}), burstEvents},
      {"body without framing, ended by the close",
       [](base::server::ResponseWriter& w) {
         (void)w.hijack().write(
             "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n"
             "event: notify\ndata: raw\n\n");
       },
       {{"notify", "raw"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto hold = std::make_shared<Hold>();
    auto srv = base::server::Server::listen({}, [&c, hold](base::server::Request&, base::server::ResponseWriter& w) {
      c.send(w);
      hold->wait();
    });
    ASSERT_TRUE(srv.ok()) << srv.error().message();
    ReleaseOnExit releaser{hold};
    std::mutex mu;
    std::vector<std::string> errors;
    auto sub = SubscribeEvents(Client::New((*srv)->url(), "tok", {}), base::Context::Background(),
                               [&](const base::Error& e) {
                                 std::lock_guard lk(mu);
                                 errors.push_back(e.message());
                               },
                               {.firstDelay = 20ms, .maxDelay = 80ms, .stableAfter = 60s, .idleLimit = 60s});
    // The service holds the stream open until the case is over, so an event
    // that came only once the stream ended never comes: the guard is the
    // failure bound. (Whether the handler has reached its wait yet is not
    // asked: the event may be read before it does.)
    for (const Event& want : c.want) {
      bool timedOut = false;
      auto ev = sub.events().popFor(30s, &timedOut);
      ASSERT_FALSE(timedOut) << want.Data << " never arrived while the stream was open";
      ASSERT_TRUE(ev);
      ASSERT_EQ(*ev, want);
    }
    sub.cancel();
    EXPECT_FALSE(sub.events().pop()) << "nothing else was sent";
    std::lock_guard lk(mu);
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
}

}  // namespace
}  // namespace tollvane::api
