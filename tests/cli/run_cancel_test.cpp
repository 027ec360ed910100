// A stopped run (Ctrl+C in the real program, a parent's stop, a test's)
// reaches the calls a command makes: a command waiting on the service ends
// with the cancelled error while the service still holds its answer, and the
// entry ends such a run with the interrupted status and no error line.
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "base/context.h"
#include "cli/app/exit_status.h"
#include "cli/app/presentation.h"
#include "cli/wiring/command_table.h"
#include "cli/wiring/entry.h"
#include "temp_env.h"
#include "tests/support/fake_service.h"

namespace tollvane::app {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::FakeService;

// Every request waits until the test lets it go (or a minute passes); the
// test learns when the first one arrived.
struct HeldAnswers {
  std::mutex mu;
  std::condition_variable cv;
  bool arrived = false, released = false;

  FakeReply hold() {
    std::unique_lock lock(mu);
    arrived = true;
    cv.notify_all();
    cv.wait_for(lock, 60s, [this] { return released; });
    return FakeReply::EnvelopeError("released");
  }
  bool waitArrived() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 30s, [this] { return arrived; });
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
};

class RunCancelTest : public testing_env::TempConfigEnv {
 protected:
  FakeService svc{FakeService::Options{.defaults = false}};
  std::shared_ptr<HeldAnswers> held = std::make_shared<HeldAnswers>();

  void SetUp() override {
    config::Credentials c;
    c.APIBase = svc.url();
    c.AccessToken = "acc";
    c.UserID = 7;
    ASSERT_FALSE(store().Save(c));
    svc.routePrefix("*", "/", [h = held](const testsupport::RecordedRequest&) { return h->hold(); });
  }
  void TearDown() override {
    held->release();
    TempConfigEnv::TearDown();
  }

  // Starts `run` on its own thread, cancels the context once the service
  // holds the command's request, and returns what the run ended with.
  template <typename Run>
  auto cancelWhileHeld(testing_env::FakeContext& f, Run run) {
    auto ended = std::async(std::launch::async, [&f, run] {
      const PresentationScope shown(f.ctx);
      return run(f.ctx);
    });
    EXPECT_TRUE(held->waitArrived());
    f.cancel();
    // It ends with the answer still held: the stop, not the service, ended it.
    EXPECT_EQ(ended.wait_for(30s), std::future_status::ready);
    auto result = ended.get();
    std::lock_guard lock(held->mu);
    EXPECT_FALSE(held->released);
    return result;
  }
};

TEST_F(RunCancelTest, CommandWaitingOnTheServiceEndsWithTheCancelledError) {
  for (const Words& words : std::vector<Words>{
           {"wallet", "history"},
           {"token", "list"},
           {"models"},
           {"inbox", "notify", "list"},
           {"checkin", "status"},
       }) {
    SCOPED_TRACE(words[0]);
    held = std::make_shared<HeldAnswers>();
    svc.routePrefix("*", "/", [h = held](const testsupport::RecordedRequest&) { return h->hold(); });
    testing_env::FakeContext f(home_);
    const Command* row = findCommand(words[0]);
    ASSERT_NE(row, nullptr);
    const Words rest(words.begin() + 1, words.end());
    base::Error e = cancelWhileHeld(f, [row, rest](Context& ctx) { return row->run(ctx, rest); });
    EXPECT_TRUE(base::is(e, base::ErrCanceled)) << e.message();
    held->release();
  }
}

TEST_F(RunCancelTest, EntryEndsAStoppedRunWithTheInterruptedStatus) {
  testing_env::FakeContext f(home_);
  const int status = cancelWhileHeld(f, [](Context& ctx) { return Main(ctx, {"wallet", "history"}); });
  EXPECT_EQ(status, kInterruptedStatus);
  EXPECT_EQ(f.err.str(), "");
}

TEST_F(RunCancelTest, RunNotStoppedKeepsItsErrorLine) {
  // A failure of a run nobody stopped is printed as before.
  held->release();
  testing_env::FakeContext f(home_);
  EXPECT_EQ(Main(f.ctx, {"wallet", "history"}), 1);
  EXPECT_EQ(f.err.str(), "Error: released\n");
}

}  // namespace
}  // namespace tollvane::app
