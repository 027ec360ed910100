#include "base/platform/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

namespace tollvane::platform {
namespace {

using namespace std::chrono_literals;

// Waits for the stop itself (a stop callback), not for time to pass.
bool stoppedSoon(const std::stop_token& t) {
  std::promise<void> stopped;
  std::stop_callback cb(t, [&] { stopped.set_value(); });
  return stopped.get_future().wait_for(5s) == std::future_status::ready;
}

volatile sig_atomic_t gPlain = 0;
void plainHandler(int) { gPlain = 1; }

// Installs plainHandler for SIGINT and SIGTERM for the scope.
struct PlainHandling {
  struct sigaction beforeInt {
  }, beforeTerm{};
  PlainHandling() {
    gPlain = 0;
    struct sigaction plain {};
    plain.sa_handler = plainHandler;
    sigemptyset(&plain.sa_mask);
    EXPECT_EQ(::sigaction(SIGINT, &plain, &beforeInt), 0);
    EXPECT_EQ(::sigaction(SIGTERM, &plain, &beforeTerm), 0);
  }
  ~PlainHandling() {
    ::sigaction(SIGINT, &beforeInt, nullptr);
    ::sigaction(SIGTERM, &beforeTerm, nullptr);
  }
  static bool current(int sig) {
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    return now.sa_handler == plainHandler;
  }
};

std::unique_ptr<SignalStop> startOne() {
  auto s = SignalStop::start();
  EXPECT_TRUE(s.ok()) << s.error().message();
  return s.ok() ? std::move(*s) : nullptr;
}

TEST(SignalStop, SignalStopsTheTokenAndTheOldHandlingComesBack) {
  PlainHandling plain;
  for (int sig : {SIGTERM, SIGINT}) {
    gPlain = 0;
    {
      auto s = startOne();
      ASSERT_TRUE(s);
      ::raise(sig);
      EXPECT_TRUE(stoppedSoon(s->token()));
      EXPECT_EQ(gPlain, 0);
    }
    EXPECT_TRUE(PlainHandling::current(SIGINT) && PlainHandling::current(SIGTERM));
    ::raise(sig);
    EXPECT_EQ(gPlain, 1);
  }
}

TEST(SignalStop, NestedOnesTakeTurns) {
  auto outer = startOne();
  ASSERT_TRUE(outer);
  {
    auto inner = startOne();
    ASSERT_TRUE(inner);
    // raise() runs the handler before it returns, so the one byte it wrote
    // went to the inner one's pipe alone.
    ::raise(SIGINT);
    EXPECT_TRUE(stoppedSoon(inner->token()));
    EXPECT_FALSE(outer->token().stop_requested());
  }
  ::raise(SIGINT);
  EXPECT_TRUE(stoppedSoon(outer->token()));
}

TEST(SignalStop, EndingOutOfOrderKeepsTheLiveOneAndThenRestores) {
  PlainHandling plain;
  auto first = startOne();
  auto second = startOne();
  ASSERT_TRUE(first && second);
  second.reset();  // the newer one ends first: the older one sees signals again
  ::raise(SIGTERM);
  EXPECT_TRUE(stoppedSoon(first->token()));
  auto third = startOne();
  ASSERT_TRUE(third);
  first.reset();  // the older one ends while the newer one lives
  EXPECT_FALSE(PlainHandling::current(SIGTERM)) << "handling restored while one still lives";
  ::raise(SIGTERM);
  EXPECT_TRUE(stoppedSoon(third->token()));
  EXPECT_EQ(gPlain, 0);
  third.reset();
  EXPECT_TRUE(PlainHandling::current(SIGINT) && PlainHandling::current(SIGTERM));
  ::raise(SIGTERM);
  EXPECT_EQ(gPlain, 1);
}

TEST(SignalStop, RequestStopWithoutASignal) {
  auto s = startOne();
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->token().stop_requested());
  s->requestStop();
  EXPECT_TRUE(s->token().stop_requested());
  EXPECT_EQ(s->signal(), 0);
}

// Each stop signal, the hang-up included (a closed terminal or editor panel),
// stops it, and it tells which one came first.
TEST(SignalStop, EachStopSignalStopsItAndIsTold) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    auto s = startOne();
    ASSERT_TRUE(s);
    ::raise(sig);
    EXPECT_TRUE(stoppedSoon(s->token()));
    ::raise(sig == SIGINT ? SIGTERM : SIGINT);
    EXPECT_EQ(s->signal(), sig);
  }
}

// A process started under nohup keeps ignoring the hang-up.
TEST(SignalStop, AnIgnoredHangUpStaysIgnored) {
  struct sigaction ignore {}, before{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
  {
    auto s = startOne();
    ASSERT_TRUE(s);
    struct sigaction now {};
    ::sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    EXPECT_TRUE(stoppedSoon(s->token()));
    EXPECT_EQ(s->signal(), SIGTERM);
  }
  ::sigaction(SIGHUP, &before, nullptr);
}

// Whoever takes the signals over from a SignalStop settles first: a signal
// it caught has then stopped it, its stop callbacks done, although a thread
// of its own turns the signal into the stop.
TEST(SignalStop, SettlingWaitsUntilACaughtSignalHasStoppedIt) {
  auto s = startOne();
  ASSERT_TRUE(s);
  std::atomic<bool> calledBack{false};
  std::stop_callback slow(s->token(), [&] {
    std::this_thread::sleep_for(100ms);
    calledBack = true;
  });
  ::raise(SIGTERM);
  settleStopSignals(5s);
  EXPECT_TRUE(s->token().stop_requested());
  EXPECT_TRUE(calledBack.load());
}

}  // namespace
}  // namespace tollvane::platform
