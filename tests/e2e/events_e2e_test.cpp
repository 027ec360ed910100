// `tollvane events` as the built program with its output on a pipe: an event
// that the service sends and then stays quiet after is printed at once (not
// when more bytes or the end come), and Ctrl-C ends the command with success.
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/platform/process.h"
#include "base/server.h"
#include "tests/support/program_runner.h"

namespace tollvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(EventsE2E, AnEventIsPrintedWhileTheStreamStaysOpenAndCtrlCEndsWithSuccess) {
  // The service sends one event and then holds the stream open, silent.
  struct Hold {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
  };
  auto hold = std::make_shared<Hold>();
  auto srv = base::server::Server::listen({}, [hold](base::server::Request& r, base::server::ResponseWriter& w) {
    if (r.path != "/api/cli/events") {
      (void)w.writeHeader(404);
      return;
    }
    w.headers().set("Content-Type", "text/event-stream");
    (void)w.write("event: hello\ndata: {}\n\nevent: notify\ndata: {\"title\":\"paid\"}\n\n");
    std::unique_lock lk(hold->mu);
    hold->cv.wait(lk, [&] { return hold->released; });
  });
  ASSERT_TRUE(srv.ok()) << srv.error().message();
  struct Release {
    std::shared_ptr<Hold> hold;
    ~Release() {
      std::lock_guard lk(hold->mu);
      hold->released = true;
      hold->cv.notify_all();
    }
  } release{hold};

  testsupport::ProgramRunner runner(TOLLVANE_BIN);
  runner.setEnv("TZ", "UTC");
  runner.writeConfig("credentials.json",
                     "{\"api_base\": \"" + (*srv)->url() + "\", \"access_token\": \"acc\", \"user_id\": 7}");
  platform::SpawnOptions opt = runner.options({"events"});
  opt.out = platform::Stdio::Pipe;
  opt.err = platform::Stdio::Pipe;
  auto child = runner.start(opt);
  ASSERT_TRUE(child);

  std::string out;
  const bool printed = child.readOut(out, "paid\"}\n");
  EXPECT_TRUE(printed) << "printed so far: " << out;
  {
    std::lock_guard lk(hold->mu);
    EXPECT_FALSE(hold->released);  // the stream was still open and silent
  }
  EXPECT_TRUE(std::regex_match(out, std::regex("Connected\\. Streaming events \\(Ctrl-C to stop\\)…\n"
                                               "\\[\\d\\d:\\d\\d:\\d\\d\\] notify  \\{\"title\":\"paid\"\\}\n")))
      << out;

  ASSERT_FALSE(child->signal(SIGINT));
  std::string rest, err;
  EXPECT_TRUE(child.readOut(rest)) << "still running after Ctrl-C";
  EXPECT_EQ(rest, "");
  EXPECT_TRUE(child.readErr(err));
  EXPECT_EQ(err, "");
  auto status = child.wait();
  ASSERT_TRUE(status.has_value()) << "still running after Ctrl-C";
  EXPECT_TRUE(status->exited());
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace tollvane
