// A stop signal sent to `tollvane use` alone (a supervisor, a closing editor
// panel, `kill <pid>`): while its tool runs, the tool gets the signal, as a
// terminal's job would, and has a while to end; `use` then stops what is
// left of it, everything it started included, removes the launch's prepared
// home and ends with the tool's own status, or with 128 + the signal when it
// had to stop it. Before the tool starts, the stop starts nothing and leaves
// nothing.
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/platform/process.h"
#include "tests/support/fake_service.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/program_runner.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tollvane::base::ojson;
using tollvane::testsupport::readText;
using tollvane::testsupport::waitUntil;

const std::string kSignalsRelayKey = "sk-relay-signals-1";

// Crush runs on a prepared home of its own ("sessions/crush-N"). The fake
// one notes its home; with FAKE_TOOL_CHILDREN set it leaves three processes
// behind, a child in its own process group, a child in a session of its
// own and a daemon (a session of its own whose parent has ended), each
// noting its process id. Then it notes each signal it gets and does what
// FAKE_TOOL_MODE says: "exit" ends with status 7, "die" ends of the signal
// itself, "ignore" goes on running.
const char* kFakeCrush = R"(case "$1" in --help|-h|--version) exit 0 ;; esac
out="$FAKE_TOOL_OUT"
echo "$CRUSH_GLOBAL_CONFIG" > "$out/home"
if [ -n "$FAKE_TOOL_CHILDREN" ]; then
  sleep 300 &
  echo $! > "$out/child"
  setsid sh -c 'echo $$ > "$FAKE_TOOL_OUT/session.tmp"; mv "$FAKE_TOOL_OUT/session.tmp" "$FAKE_TOOL_OUT/session"; exec sleep 300' &
  (setsid sh -c 'echo $$ > "$FAKE_TOOL_OUT/daemon.tmp"; mv "$FAKE_TOOL_OUT/daemon.tmp" "$FAKE_TOOL_OUT/daemon"; exec sleep 300' &)
  while [ ! -f "$out/session" ] || [ ! -f "$out/daemon" ]; do sleep 0.01; done
fi
got() {
  echo "$1" >> "$out/signals"
  case "$FAKE_TOOL_MODE" in
    exit) exit 7 ;;
    die) trap - "$1"; kill -s "$1" $$ ;;
  esac
}
trap 'got TERM' TERM
trap 'got HUP' HUP
trap 'got INT' INT
touch "$out/ready"
while :; do sleep 0.05; done)";

// A signed-in account with one relay key and a model crush can use, and
// the fake crush, which notes what it does in `out`.
void prepareLaunch(tollvane::testsupport::ProgramRunner& runner, const fs::path& out) {
  fs::create_directories(out);
  auto& service = runner.service();
  runner.setEnv("NO_PROXY", "127.0.0.1").setEnv("FAKE_TOOL_OUT", out.string());
  service.setTokens({ojson{
      {"id", 7}, {"key", kSignalsRelayKey}, {"status", 1}, {"name", "default"}, {"group", ""}, {"system_managed", true}}});
  service.setRelayKeys({kSignalsRelayKey});
  service.setModels({ojson{{"id", "gpt-5"}, {"supported_endpoint_types", {"openai"}}}});
  runner.writeConfig("credentials.json",
                     ojson{{"api_base", service.url()}, {"access_token", "access-1"}, {"user_id", 42}}.dump());
  runner.tool("crush", kFakeCrush);
}

class UseSignals : public ::testing::Test {
 protected:
  void SetUp() override { prepareLaunch(runner, out_); }

  tollvane::testsupport::ProgramRunner runner{TOLLVANE_BIN, {.deadline = 60s}};
  const fs::path out_ = runner.root() / "out";
};

TEST_F(UseSignals, StopSignalReachesTheToolAndUseCleansUpAfterIt) {
  struct Case {
    int signal;
    const char* name;  // as the tool's trap names it
    const char* mode;
    int status;
  } cases[] = {
      {SIGTERM, "TERM", "exit", 7},             // the tool's own status
      {SIGHUP, "HUP", "die", 128 + SIGHUP},     // the tool ended of the signal
      {SIGINT, "INT", "ignore", 128 + SIGINT},  // stopped after the grace
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out_);
    fs::create_directories(out_);
    runner.setEnv("FAKE_TOOL_MODE", c.mode);
    auto opt = runner.options({"use", "crush", "--model", "gpt-5"});
    opt.out = tollvane::platform::Stdio::Null;
    opt.err = tollvane::platform::Stdio::Pipe;
    auto use = runner.start(opt);
    ASSERT_TRUE(use);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(out_ / "ready"); }, 30s)) << "the tool never started";
    const fs::path home = readText(out_ / "home").substr(0, readText(out_ / "home").find('\n'));
    ASSERT_EQ(home.parent_path(), runner.configDir() / "sessions");
    ASSERT_TRUE(fs::exists(home));

    ASSERT_FALSE(use->signal(c.signal));  // to `use` alone
    std::string err;
    EXPECT_TRUE(use.readErr(err));
    auto st = use.wait();
    ASSERT_TRUE(st.has_value()) << "use still running";
    EXPECT_EQ(st->shellStatus(), c.status) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(readText(out_ / "signals"), std::string(c.name) + "\n") << "the tool got the signal once";
    EXPECT_FALSE(fs::exists(home)) << "the prepared home outlived the launch";
    EXPECT_TRUE(waitUntil([&] { return runner.processes().empty(); }, 10s)) << "a process of the launch is left";
    const std::string log = readText(runner.configDir() / "use.log");
    EXPECT_NE(log.find("tool=crush parent received signal " + std::to_string(c.signal) + " ("), std::string::npos)
        << log;
  }
}

// The moments of a launch at which the stop comes.
enum class Moment {
  BeforeTheToolStarts,  // the service holds the relay-key lookup
  WhileItRuns,          // the tool ignores the signal: `use` stops it after the grace
  AfterItEndedOfIt,     // the tool ended of the signal, leaving its processes
};

// The service's answer to the relay-key lookup, held until the test ends.
struct HeldLookup {
  std::mutex mu;
  std::condition_variable cv;
  bool arrived = false, released = false;
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  bool waitArrived() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 30s, [&] { return arrived; });
  }
};

// One launch of the table, with a runner (home, service) of its own, so that
// all of them run at once and the table takes one grace, not nine.
struct Launch {
  int signal;
  const char* name;
  Moment moment;
  std::unique_ptr<tollvane::testsupport::ProgramRunner> runner;
  fs::path out;
  std::shared_ptr<HeldLookup> held;
  std::optional<tollvane::testsupport::StartedProgram> use;

  std::string trace() const {
    const char* at[] = {"before the tool starts", "while it runs", "after it ended of the signal"};
    return std::string(name) + " " + at[static_cast<int>(moment)];
  }
  // The files a launch leaves in the configuration folder that hold a
  // secret on their way to their place (credentials.json.tmp-<pid>-<n>).
  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(runner->configDir(), ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (it->path().filename().string().find(".tmp-") != std::string::npos) found.push_back(it->path().string());
    }
    return found;
  }
  std::vector<std::string> homes() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(runner->configDir() / "sessions", ec)) found.push_back(e.path());
    return found;
  }
  // The processes the tool left, by the ids they noted, that still run.
  std::vector<std::string> leftRunning() const {
    std::vector<std::string> running;
    for (const char* which : {"child", "session", "daemon"}) {
      const std::string id = readText(out / which);
      if (!id.empty() && tollvane::platform::isAlive(std::stoi(id))) running.push_back(which);
    }
    return running;
  }
};

TEST(UseStopTable, AStopAtAnyMomentEndsEverythingTheLaunchStartedAndLeavesNothing) {
  std::vector<Launch> launches;
  for (const Moment moment : {Moment::BeforeTheToolStarts, Moment::WhileItRuns, Moment::AfterItEndedOfIt}) {
    for (const auto& [sig, name] : {std::pair{SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGHUP, "HUP"}}) {
      Launch l{.signal = sig, .name = name, .moment = moment};
      l.runner = std::make_unique<tollvane::testsupport::ProgramRunner>(
          TOLLVANE_BIN, tollvane::testsupport::ProgramRunner::Options{.deadline = 60s});
      l.out = l.runner->root() / "out";
      prepareLaunch(*l.runner, l.out);
      l.runner->setEnv("FAKE_TOOL_CHILDREN", "1");
      l.runner->setEnv("FAKE_TOOL_MODE", moment == Moment::AfterItEndedOfIt ? "die" : "ignore");
      if (moment == Moment::BeforeTheToolStarts) {
        l.held = std::make_shared<HeldLookup>();
        l.runner->service().route("GET", "/api/token/", [held = l.held](const tollvane::testsupport::RecordedRequest&) {
          std::unique_lock lock(held->mu);
          held->arrived = true;
          held->cv.notify_all();
          held->cv.wait_for(lock, 60s, [&] { return held->released; });
          return tollvane::testsupport::FakeReply::Envelope({{"total", 0}, {"items", ojson::array()}});
        });
      }
      launches.push_back(std::move(l));
    }
  }
  struct ReleaseHeld {
    std::vector<Launch>& launches;
    ~ReleaseHeld() {
      for (auto& l : launches)
        if (l.held) l.held->release();
    }
  } releaseHeld{launches};

  for (Launch& l : launches) {
    auto opt = l.runner->options({"use", "crush", "--model", "gpt-5"});
    opt.out = opt.err = tollvane::platform::Stdio::Null;
    l.use.emplace(l.runner->start(opt));
    ASSERT_TRUE(*l.use) << l.trace();
  }
  // Each stop comes at its moment: the lookup held, or the tool ready.
  for (Launch& l : launches) {
    SCOPED_TRACE(l.trace());
    if (l.held) ASSERT_TRUE(l.held->waitArrived()) << "the key lookup never came";
    else ASSERT_TRUE(waitUntil([&] { return fs::exists(l.out / "ready"); }, 30s)) << "the tool never got ready";
    ASSERT_FALSE((*l.use)->signal(l.signal));  // to `use` alone
  }
  for (Launch& l : launches) {
    SCOPED_TRACE(l.trace());
    auto st = l.use->wait();
    ASSERT_TRUE(st.has_value()) << "use still running";
    EXPECT_EQ(st->shellStatus(), 128 + l.signal);
    if (l.moment == Moment::BeforeTheToolStarts) EXPECT_FALSE(fs::exists(l.out / "home")) << "the tool started";
    EXPECT_TRUE(waitUntil([&] { return l.leftRunning().empty(); }, 5s))
        << "left running: " << testing::PrintToString(l.leftRunning());
    EXPECT_TRUE(waitUntil([&] { return l.runner->processes().empty(); }, 5s)) << "a process of the launch is left";
    EXPECT_EQ(l.temporaries(), std::vector<std::string>{});
    EXPECT_EQ(l.homes(), std::vector<std::string>{}) << "a prepared home outlived the launch";
  }
}

}  // namespace
