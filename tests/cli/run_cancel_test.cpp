// A stopped run (Ctrl+C in the real program, a parent's stop, a test's)
// reaches the calls a command makes: a command waiting on the service ends
// with the cancelled error while the service still holds its answer, and the
// entry ends such a run with the interrupted status and no error line. The
// same holds for the relay-key lookup of the commands that make one, for a
// tool call of the MCP server and for the launcher's session check.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "base/context.h"
#include "cli/app/exit_status.h"
#include "cli/app/presentation.h"
#include "cli/wiring/command_table.h"
#include "cli/wiring/entry.h"
#include "cli/wiring/launcher.h"
#include "cli/wiring/services.h"
#include "fake_bin.h"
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

TEST_F(RunCancelTest, RelayKeyLookupEndsWithTheCancelledError) {
  testing_env::FakeBin bin;
  bin.add("aider", "exit 0");
  const Command* use = findCommand("use");
  const Command* auth = findCommand("auth");
  ASSERT_TRUE(use && auth);
  const std::vector<std::pair<const char*, std::function<base::Error(Context&)>>> runs = {
      {"use aider", [use](Context& ctx) { return use->run(ctx, {"aider"}); }},
      {"auth status", [auth](Context& ctx) { return auth->run(ctx, {"status"}); }},
      {"desktop-benchmark-catalog", [](Context& ctx) { return svc::benchmarkCatalog(ctx, {}); }},
  };
  for (const auto& [name, run] : runs) {
    SCOPED_TRACE(name);
    // The key list alone is held; what a command asks before it is answered.
    held = std::make_shared<HeldAnswers>();
    svc.routePrefix("*", "/api/token/", [h = held](const testsupport::RecordedRequest&) { return h->hold(); });
    svc.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 500000}}));
    svc.route("GET", "/api/user/self", FakeReply::Envelope({{"id", 7}, {"username", "ann"}}));
    testing_env::FakeContext f(home_);
    f.env.vars["PATH"] = bin.path();
    base::Error e = cancelWhileHeld(f, run);
    EXPECT_TRUE(base::is(e, base::ErrCanceled)) << e.message();
    EXPECT_TRUE(f.launcher.runs.empty());
    held->release();
  }
}

TEST_F(RunCancelTest, MCPToolCallEndsAnsweredAndTheServerWithIt) {
  // A second line waits behind the call: a stopped server serves no more.
  testing_env::FakeContext f(home_,
                             "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":"
                             "\"tollvane_status\"}}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n");
  const Command* row = findCommand("mcp");
  ASSERT_NE(row, nullptr);
  base::Error e = cancelWhileHeld(f, [row](Context& ctx) { return row->run(ctx, {}); });
  EXPECT_TRUE(base::is(e, base::ErrCanceled)) << e.message();
  EXPECT_EQ(f.out.str().rfind("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"content\":[{\"type\":\"text\",\"text\":", 0),
            0u)
      << f.out.str();
  EXPECT_NE(f.out.str().find("\"isError\":true}}\n"), std::string::npos) << f.out.str();
  EXPECT_EQ(f.out.str().find("\"id\":2"), std::string::npos) << f.out.str();
}

TEST_F(RunCancelTest, SessionCheckOfTheMenusEndsTheRunBeforeAPicker) {
  const Command* auth = findCommand("auth");
  ASSERT_NE(auth, nullptr);
  const std::vector<std::pair<const char*, std::function<base::Error(Context&)>>> menus = {
      {"launcher", [](Context& ctx) { return runLauncher(ctx); }},
      {"auth sub-menu", [auth](Context& ctx) { return runSubPicker(ctx, *auth); }},
  };
  for (const auto& [name, menu] : menus) {
    SCOPED_TRACE(name);
    held = std::make_shared<HeldAnswers>();
    svc.route("GET", "/api/user/self", [h = held](const testsupport::RecordedRequest&) { return h->hold(); });
    testing_env::FakeContext f(home_, "", true);
    base::Error e = cancelWhileHeld(f, menu);
    EXPECT_TRUE(base::is(e, base::ErrCanceled)) << e.message();
    EXPECT_TRUE(f.prompter.asked.empty()) << "a stopped run opened a menu";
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
