// Ctrl+C while the built program waits on the service: the request is
// cancelled and the program ends at once with the interrupted status (130),
// without an error line, while the service still holds its answer. Where
// nothing watches the stop (a read of standard input) Ctrl+C still ends it
// with that status.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/e2e/tollvane_fixture.h"

namespace tollvane {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeReply;

class InterruptE2E : public testsupport::TollvaneTest {};

TEST_F(InterruptE2E, CtrlCDuringASlowRequestEndsWith130) {
  struct Held {
    std::mutex mu;
    std::condition_variable cv;
    bool arrived = false, released = false;
  };
  auto held = std::make_shared<Held>();
  svc.route("GET", "/api/user/topup/self", [held](const testsupport::RecordedRequest&) {
    std::unique_lock lock(held->mu);
    held->arrived = true;
    held->cv.notify_all();
    held->cv.wait_for(lock, 60s, [&] { return held->released; });
    return FakeReply::Envelope({{"total", 0}, {"items", nullptr}});
  });
  struct Release {
    std::shared_ptr<Held> held;
    ~Release() {
      std::lock_guard lock(held->mu);
      held->released = true;
      held->cv.notify_all();
    }
  } release{held};
  runner.writeConfig("credentials.json",
                     "{\"api_base\": \"" + svc.url() + "\", \"access_token\": \"acc\", \"user_id\": 7}");

  auto opt = runner.options({"wallet", "history"});
  opt.out = platform::Stdio::Pipe;
  opt.err = platform::Stdio::Pipe;
  auto child = runner.start(opt);
  ASSERT_TRUE(child);
  {
    std::unique_lock lock(held->mu);
    ASSERT_TRUE(held->cv.wait_for(lock, 30s, [&] { return held->arrived; }));
  }
  ASSERT_FALSE(child->signal(SIGINT));
  std::string out, err;
  EXPECT_TRUE(child.readOut(out));
  EXPECT_TRUE(child.readErr(err));
  auto st = child.wait();
  ASSERT_TRUE(st.has_value()) << "still running after Ctrl+C";
  EXPECT_EQ(st->shellStatus(), 130);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  std::lock_guard lock(held->mu);
  EXPECT_FALSE(held->released);  // the answer never came: Ctrl+C ended the wait
}

TEST_F(InterruptE2E, CtrlCWhileReadingStandardInputStillEndsWith130) {
  // The MCP server reads its requests from standard input, which stays open.
  auto opt = runner.options({"mcp"});
  opt.in = platform::Stdio::Pipe;
  opt.out = platform::Stdio::Pipe;
  opt.err = platform::Stdio::Null;
  auto child = runner.start(opt);
  ASSERT_TRUE(child);
  const std::string request = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}\n";
  ASSERT_EQ(::write(child->stdinFd(), request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string out;
  ASSERT_TRUE(child.readOut(out, "\"id\":1")) << out;  // serving, and waiting for the next line
  ASSERT_FALSE(child->signal(SIGINT));
  auto st = child.wait();
  ASSERT_TRUE(st.has_value()) << "still running after Ctrl+C";
  EXPECT_EQ(st->shellStatus(), 130);
}

}  // namespace
}  // namespace tollvane
