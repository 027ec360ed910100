#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace tollvane::base {
namespace {

using namespace std::chrono_literals;
using Clock = Context::Clock;

TEST(Context, BackgroundNeverEnds) {
  Context ctx;
  EXPECT_FALSE(ctx.done());
  EXPECT_FALSE(ctx.err());
  auto t0 = Clock::now();
  EXPECT_FALSE(ctx.sleepFor(20ms));
  EXPECT_GE(Clock::now() - t0, 20ms);
}

TEST(Context, StopEndsASleepPromptlyWithCanceled) {
  std::stop_source src;
  Context ctx = Context().withStop(src.get_token());
  std::thread stopper([&] {
    std::this_thread::sleep_for(30ms);
    src.request_stop();
  });
  auto t0 = Clock::now();
  Error e = ctx.sleepFor(10s);
  stopper.join();
  EXPECT_TRUE(is(e, ErrCanceled));
  EXPECT_LT(Clock::now() - t0, 5s);  // far below the 10 s sleep, with room for a loaded machine
  EXPECT_TRUE(ctx.done());
  EXPECT_EQ(ctx.err().message(), "context canceled");
}

TEST(Context, DeadlineCutsASleepShortAndOnlyGetsEarlier) {
  Context ctx = Context().withTimeout(30ms);
  Context later = ctx.withTimeout(10s);  // cannot extend the earlier deadline
  EXPECT_EQ(*later.deadline(), *ctx.deadline());
  auto t0 = Clock::now();
  Error e = later.sleepFor(10s);
  EXPECT_TRUE(is(e, ErrDeadlineExceeded));
  EXPECT_LT(Clock::now() - t0, 5s);  // far below the 10 s sleep, with room for a loaded machine
  EXPECT_EQ(later.err().message(), "context deadline exceeded");
  // A sleep that ends before the deadline is not an error.
  EXPECT_FALSE(Context().withTimeout(10s).sleepFor(5ms));
}

}  // namespace
}  // namespace tollvane::base
