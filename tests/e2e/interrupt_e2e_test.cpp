// Ctrl+C while the built program waits on the service: the request is
// cancelled and the program ends at once with the interrupted status (130),
// without an error line, while the service still holds its answer; the MCP
// server answers the tool call it was making first. Where nothing watches
// the stop (a read of standard input) Ctrl+C still ends it with that status.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/tollvane_fixture.h"

namespace tollvane {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeReply;

class InterruptE2E : public testsupport::TollvaneTest {
 protected:
  // The service holds its answer on `path` until the test ends (or a minute
  // passes); the test learns when the request arrived.
  struct Held {
    std::mutex mu;
    std::condition_variable cv;
    bool arrived = false, released = false;
  };
  std::shared_ptr<Held> hold(const std::string& path) {
    auto held = std::make_shared<Held>();
    svc.route("GET", path, [held](const testsupport::RecordedRequest&) {
      std::unique_lock lock(held->mu);
      held->arrived = true;
      held->cv.notify_all();
      held->cv.wait_for(lock, 60s, [&] { return held->released; });
      return FakeReply::Envelope({{"total", 0}, {"items", nullptr}});
    });
    releases_.push_back(held);
    return held;
  }
  static bool arrived(Held& held) {
    std::unique_lock lock(held.mu);
    return held.cv.wait_for(lock, 30s, [&] { return held.arrived; });
  }
  static bool released(Held& held) {
    std::lock_guard lock(held.mu);
    return held.released;
  }
  void signIn() {
    runner.writeConfig("credentials.json",
                       "{\"api_base\": \"" + svc.url() + "\", \"access_token\": \"acc\", \"user_id\": 7}");
  }
  // Sends the program Ctrl+C's signal, reads its output and error to their
  // end and gives how it ended (nullopt: still running at the deadline).
  static std::optional<platform::ExitStatus> interrupt(testsupport::StartedProgram& child, std::string& out,
                                                       std::string& err) {
    EXPECT_FALSE(child->signal(SIGINT));
    EXPECT_TRUE(child.readOut(out));
    EXPECT_TRUE(child.readErr(err));
    return child.wait();
  }
  void TearDown() override {
    for (auto& held : releases_) {
      std::lock_guard lock(held->mu);
      held->released = true;
      held->cv.notify_all();
    }
  }

 private:
  std::vector<std::shared_ptr<Held>> releases_;
};

TEST_F(InterruptE2E, CtrlCDuringASlowRequestEndsWith130) {
  auto held = hold("/api/user/topup/self");
  signIn();
  auto opt = runner.options({"wallet", "history"});
  opt.out = platform::Stdio::Pipe;
  opt.err = platform::Stdio::Pipe;
  auto child = runner.start(opt);
  ASSERT_TRUE(child);
  ASSERT_TRUE(arrived(*held));
  std::string out, err;
  auto st = interrupt(child, out, err);
  ASSERT_TRUE(st.has_value()) << "still running after Ctrl+C";
  EXPECT_EQ(st->shellStatus(), 130);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_FALSE(released(*held));  // the answer never came: Ctrl+C ended the wait
}

// The MCP server stopped during a tool call: the call ends, its answer is
// written, and the server ends by its own way out (a forced end would leave
// the request unanswered).
TEST_F(InterruptE2E, CtrlCDuringAnMCPToolCallAnswersItAndEnds) {
  auto held = hold("/api/status");
  signIn();
  auto opt = runner.options({"mcp"});
  opt.in = platform::Stdio::Pipe;
  opt.out = platform::Stdio::Pipe;
  opt.err = platform::Stdio::Pipe;
  auto child = runner.start(opt);
  ASSERT_TRUE(child);
  const std::string request =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"tollvane_status\"}}\n";
  ASSERT_EQ(::write(child->stdinFd(), request.data(), request.size()), static_cast<ssize_t>(request.size()));
  ASSERT_TRUE(arrived(*held));
  std::string out, err;
  auto st = interrupt(child, out, err);
  ASSERT_TRUE(st.has_value()) << "still running after Ctrl+C";
  EXPECT_EQ(st->shellStatus(), 130);
  EXPECT_EQ(out.rfind("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"content\":[{\"type\":\"text\",", 0), 0u) << out;
  EXPECT_NE(out.find("\"isError\":true}}\n"), std::string::npos) << out;
  EXPECT_EQ(err, "");
  EXPECT_FALSE(released(*held));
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
