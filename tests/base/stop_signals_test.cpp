#include "base/platform/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

namespace tollvane::platform {
namespace {

using namespace std::chrono_literals;

bool stoppedSoon(const std::stop_token& t) {
  for (int i = 0; i < 200 && !t.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
  return t.stop_requested();
}

volatile sig_atomic_t gPlain = 0;
void plainHandler(int) { gPlain = 1; }

TEST(SignalStop, SignalStopsTheTokenAndTheOldHandlingComesBack) {
  struct sigaction plain {}, before {};
  plain.sa_handler = plainHandler;
  sigemptyset(&plain.sa_mask);
  ASSERT_EQ(::sigaction(SIGTERM, &plain, &before), 0);
  {
    auto s = SignalStop::start();
    ASSERT_TRUE(s.ok()) << s.error().message();
    ::raise(SIGTERM);
    EXPECT_TRUE(stoppedSoon((*s)->token()));
    EXPECT_EQ(gPlain, 0);
  }
  ::raise(SIGTERM);
  EXPECT_EQ(gPlain, 1);
  ::sigaction(SIGTERM, &before, nullptr);
}

TEST(SignalStop, NestedOnesTakeTurns) {
  auto outer = SignalStop::start();
  ASSERT_TRUE(outer.ok());
  {
    auto inner = SignalStop::start();
    ASSERT_TRUE(inner.ok());
    ::raise(SIGINT);
    EXPECT_TRUE(stoppedSoon((*inner)->token()));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE((*outer)->token().stop_requested());
  }
  ::raise(SIGINT);
  EXPECT_TRUE(stoppedSoon((*outer)->token()));
}

}  // namespace
}  // namespace tollvane::platform
