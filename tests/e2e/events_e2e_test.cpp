// `tollvane events` as the built program with its output on a pipe: an event
// that the service sends and then stays quiet after is printed at once (not
// when more bytes or the end come), and Ctrl-C ends the command with success.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/platform/process.h"
#include "base/server.h"
#include "tests/support/temp_dir.h"

namespace tollvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads `fd` into `got` until it holds `text` (with an empty `text`: until
// the pipe ends), or the pipe ends, or the guard runs out; whether the text
// came (the end came).
bool readUntil(int fd, std::string& got, const std::string& text, std::chrono::milliseconds guard = 30s) {
  const auto until = std::chrono::steady_clock::now() + guard;
  while (text.empty() || got.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return text.empty();
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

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

  testsupport::TempDir dir;
  fs::create_directories(dir / "home");
  ASSERT_FALSE(
      base::writeFileAtomic(dir / "xdg" / "tollvane" / "credentials.json",
                            "{\"api_base\": \"" + (*srv)->url() + "\", \"access_token\": \"acc\", \"user_id\": 7}"));
  platform::SpawnOptions opt;
  opt.argv = {TOLLVANE_BIN, "events"};
  opt.env = platform::Env{{"PATH", "/usr/bin:/bin"},
                          {"HOME", (dir / "home").string()},
                          {"XDG_CONFIG_HOME", (dir / "xdg").string()},
                          {"TOLLVANE_NO_UPDATE_CHECK", "1"},
                          {"TZ", "UTC"}};
  opt.in = platform::Stdio::Null;
  opt.out = platform::Stdio::Pipe;
  opt.err = platform::Stdio::Pipe;
  auto child = platform::spawn(opt);
  ASSERT_TRUE(child.ok()) << child.error().message();

  std::string out;
  const bool printed = readUntil(child->stdoutFd(), out, "paid\"}\n");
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
  if (!readUntil(child->stdoutFd(), rest, "")) {
    ADD_FAILURE() << "still running after Ctrl-C";
    (void)child->kill();
  }
  EXPECT_EQ(rest, "");
  EXPECT_TRUE(readUntil(child->stderrFd(), err, ""));
  EXPECT_EQ(err, "");
  auto status = child->wait();
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_TRUE(status->exited());
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace tollvane
