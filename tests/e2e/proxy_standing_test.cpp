// The standing sanitizer proxy as real processes: a detached start that
// records itself, status and traffic through it, a stop, and two starts at
// once that leave exactly one proxy.
#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/http.h"
#include "base/platform/process.h"
#include "tests/support/fake_service.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using tollvane::testsupport::FakeReply;
using tollvane::testsupport::FakeService;
using tollvane::testsupport::RecordedRequest;

class ProxyStandingE2E : public ::testing::Test {
 protected:
  tollvane::platform::Captured run(std::vector<std::string> args) { return runner.run(std::move(args)); }
  std::vector<std::string> startArgs() {
    return {"proxy", "start", "--detach", "--listen", "127.0.0.1:0", "--upstream", relay_.url()};
  }
  // Processes serving this test's proxy.
  std::vector<int> proxies() {
    std::vector<int> pids;
    for (const auto& p : tollvane::platform::listProcesses()) {
      for (const auto& a : p.argv) {
        if (a == relay_.url()) pids.push_back(p.pid);
      }
    }
    return pids;
  }
  fs::path pidFile() const { return root_ / "xdg" / "tollvane" / "sanitizer.pid"; }

  // Whatever proxy a failed test leaves behind ends with the runner.
  tollvane::testsupport::ProgramRunner runner{TOLLVANE_BIN, {.service = {.defaults = false}}};
  const fs::path& root_ = runner.root();
  FakeService& relay_ = runner.service();
};

TEST_F(ProxyStandingE2E, DetachedStartServesReportsAndStops) {
  relay_.route("POST", "/v1/messages", [](const RecordedRequest& r) { return FakeReply::Text(r.body); });
  auto started = run(startArgs());
  ASSERT_EQ(started.status.shellStatus(), 0) << started.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(started.out, m,
                                std::regex(R"(^Sanitizer proxy started \(pid=(\d+), listen=(127\.0\.0\.1:\d+)\)\.\n)")))
      << started.out;
  const int pid = std::stoi(m[1]);
  const std::string address = m[2];
  EXPECT_NE(started.out.find("Logs: " + (root_ / "xdg" / "tollvane" / "sanitizer.log").string()), std::string::npos);
  EXPECT_EQ(tollvane::testsupport::readText(pidFile()), std::to_string(pid) + " " + address + "\n");
  EXPECT_EQ(fs::status(pidFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A second start finds it running.
  auto again = run(startArgs());
  EXPECT_EQ(again.status.shellStatus(), 1);
  EXPECT_EQ(again.err, "Error: sanitizer proxy already running (pid=" + std::to_string(pid) +
                           "); use 'tollvane proxy stop' to stop it\n");

  const std::string key = "sk-ant-api03-standingE2Esecret000000000";
  tollvane::base::http::Client client(tollvane::base::http::ClientOptions{.timeout = std::chrono::seconds(10)});
  auto reply = client.send(tollvane::base::Context(),
                           tollvane::base::http::Request("POST", "http://" + address + "/v1/messages",
                                                         R"({"messages":[{"role":"user","content":")" + key + "\"}]}"),
                           1 << 20);
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_NE(reply->body.find(key), std::string::npos) << "the echo comes back restored: " << reply->body;
  EXPECT_EQ(relay_.lastRequest()->body.find(key), std::string::npos) << "the key reached the relay";

  auto status = run({"proxy", "status"});
  EXPECT_EQ(status.status.shellStatus(), 0) << status.err;
  EXPECT_EQ(status.out.rfind("Sanitizer proxy\n  listen:     " + address + "\n  upstream:   " + relay_.url() + "\n", 0),
            0u)
      << status.out;
  EXPECT_NE(status.out.find("  requests:   1\n  sanitised:  1\n"), std::string::npos) << status.out;

  auto stopped = run({"proxy", "stop"});
  EXPECT_EQ(stopped.status.shellStatus(), 0) << stopped.err;
  EXPECT_EQ(stopped.out, "Sent SIGTERM to sanitizer proxy (pid=" + std::to_string(pid) +
                             "). Waiting up to 3s for it to exit…\nStopped.\n");
  EXPECT_FALSE(fs::exists(pidFile()));
  EXPECT_TRUE(proxies().empty());
  EXPECT_EQ(run({"proxy", "stop"}).out, "Sanitizer proxy is not running (no PID file).\n");
}

TEST_F(ProxyStandingE2E, TwoStartsAtOnceLeaveOneProxy) {
  auto a = std::async(std::launch::async, [&] { return run(startArgs()); });
  auto b = std::async(std::launch::async, [&] { return run(startArgs()); });
  const auto ra = a.get();
  const auto rb = b.get();
  const int ok = (ra.status.shellStatus() == 0) + (rb.status.shellStatus() == 0);
  EXPECT_EQ(ok, 1) << ra.out << ra.err << rb.out << rb.err;
  const auto running = proxies();
  ASSERT_EQ(running.size(), 1u) << "an orphan or no proxy was left";
  EXPECT_EQ(tollvane::testsupport::readText(pidFile()).rfind(std::to_string(running[0]) + " 127.0.0.1:", 0), 0u);
  EXPECT_EQ(run({"proxy", "stop"}).status.shellStatus(), 0);
  EXPECT_TRUE(proxies().empty());
}

}  // namespace
