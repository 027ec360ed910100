// A stop signal sent to `tollvane use` alone while its tool runs (a
// supervisor, a closing editor panel, `kill <pid>`): the tool gets the
// signal, as a terminal's job would, and has a while to end; `use` then
// stops what is left of it, removes the launch's prepared home and ends with
// the tool's own status, or with 128 + the signal when it had to stop it.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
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
// one notes its home and each signal it gets, then does what FAKE_TOOL_MODE
// says: "exit" ends with status 7, "die" ends of the signal itself,
// "ignore" goes on running.
const char* kFakeCrush = R"(case "$1" in --help|-h|--version) exit 0 ;; esac
out="$FAKE_TOOL_OUT"
echo "$CRUSH_GLOBAL_CONFIG" > "$out/home"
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

class UseSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(out_);
    runner.setEnv("NO_PROXY", "127.0.0.1").setEnv("FAKE_TOOL_OUT", out_.string());
    service_.setTokens({ojson{
        {"id", 7}, {"key", kSignalsRelayKey}, {"status", 1}, {"name", "default"}, {"group", ""}, {"system_managed", true}}});
    service_.setRelayKeys({kSignalsRelayKey});
    service_.setModels({ojson{{"id", "gpt-5"}, {"supported_endpoint_types", {"openai"}}}});
    runner.writeConfig("credentials.json",
                       ojson{{"api_base", service_.url()}, {"access_token", "access-1"}, {"user_id", 42}}.dump());
    runner.tool("crush", kFakeCrush);
  }

  tollvane::testsupport::ProgramRunner runner{TOLLVANE_BIN, {.deadline = 60s}};
  tollvane::testsupport::FakeService& service_ = runner.service();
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

}  // namespace
