// The web agents with a real `python3 -m http.server` as the agent's page:
// already running (opened, nothing started), started by the sidecar after a
// delay, another program on the port, an agent that exits at once or never
// answers. The agents' ports are fixed, so these cases take a lock file and
// run one at a time; a port that something else holds skips the case.
#include "desktop/src/handoff/web_agent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "base/fs.h"
#include "base/server.h"
#include "desktop/src/auth/logout.h"
#include "desktop/src/shell/quit.h"
#include "tests/desktop/handoff_fakes.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/desktop/target_fakes.h"
#include "tests/support/foreign_user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tollvane::desktop::handoff {
namespace {

using namespace std::chrono_literals;
using targets::WebAgent;
namespace fs = std::filesystem;

// The script the sidecar stands for: records its words, folder and the
// variables the app sets, then runs `body`.
std::string sidecarScript(const fs::path& record, const std::string& body) {
  return "printf '%s|' \"$@\" > '" + record.string() + "'\nprintf 'cwd=%s|NO_OPEN=%s|PATH=%s' \"$PWD\" " +
         "\"${PI_WEB_NO_OPEN-unset}\" \"$PATH\" >> '" + record.string() + "'\n" + body;
}

class WebAgents : public ::testing::Test {
 protected:
  void SetUp() override {
    auto lock = testing::lockWebAgentPorts();
    ASSERT_TRUE(lock) << lock.error().message();
    portLock = std::move(*lock);
    for (std::uint16_t port : {std::uint16_t{3080}, std::uint16_t{30141}}) {
      if (base::server::canConnect("127.0.0.1", port, 200ms))
        GTEST_SKIP() << "port " << port << " is in use by another program";
    }
    auth.signed_in = true;
    m.env = {{"HOME", (m / "home").string()}, {"PATH", (m / "bin").string() + ":/usr/bin:/bin"}};
    m.file("bin/pi-web");
    m.file("bin/dsh");
    record = m / "record";
  }

  base::Result<std::nullptr_t> open(WebAgent agent, WebAgentState& state) {
    return web_agent_open(app, m.host(), auth, state, agent, timings);
  }
  std::string recorded() { return base::readFile(record).value_or("<not run>"); }

  base::FileLock portLock;
  testing::TargetMachine m;
  testing::SidecarApp app;
  AuthState auth;
  WebAgentTimings timings;
  fs::path record;
};

TEST_F(WebAgents, AnAgentAlreadyServingIsOnlyOpened) {
  testing::PageServer page(30141, "<title>Pi Web</title>");
  ASSERT_TRUE(page.ready);
  app.program = testing::writeScript(m / "sidecar", sidecarScript(record, "sleep 30"));
  WebAgentState state;
  auto r = open(WebAgent::PiWeb, state);
  ASSERT_TRUE(r) << codeOf(r);
  EXPECT_EQ(*m.opened, std::vector<std::string>{"http://127.0.0.1:30141"});
  EXPECT_EQ(recorded(), "<not run>");
  EXPECT_TRUE(state.running.lock().value()->empty());
}

TEST_F(WebAgents, AnotherProgramOnThePortIsRefused) {
  testing::PageServer page(3080, "<title>Something Else</title>");
  ASSERT_TRUE(page.ready);
  app.program = testing::writeScript(m / "sidecar", sidecarScript(record, "sleep 30"));
  WebAgentState state;
  auto r = open(WebAgent::DeepseekHarness, state);
  ASSERT_FALSE(r);
  EXPECT_EQ(codeOf(r), "web_agent_port_in_use");
  EXPECT_EQ(recorded(), "<not run>");
  EXPECT_TRUE(m.opened->empty());
}

TEST_F(WebAgents, StartedThroughTheSidecarAndOpenedOnceItAnswers) {
  const fs::path page = m.folder("page");
  std::ofstream(page / "index.html") << "<title>Pi Web</title>";
  app.program = testing::writeScript(
      m / "sidecar",
      sidecarScript(record, "sleep 3; exec '" + testing::python() +
                                "' -m http.server 30141 --bind 127.0.0.1 --directory '" + page.string() + "'"));
  WebAgentState state;
  // A second open while the first one waits for the page: once the first
  // has started the sidecar, whose pause before the page leaves a loaded
  // machine room to get there.
  std::optional<base::Result<std::nullptr_t>> first;
  std::thread t([&] { first = open(WebAgent::PiWeb, state); });
  testsupport::waitUntil([&] { return !state.running.lock().value()->empty(); }, 10s);
  auto second = open(WebAgent::PiWeb, state);
  t.join();
  ASSERT_TRUE(*first) << codeOf(*first);
  ASSERT_FALSE(second);
  EXPECT_EQ(codeOf(second), "launch_in_progress");
  EXPECT_EQ(*m.opened, std::vector<std::string>{"http://127.0.0.1:30141"});
  const std::string rec = recorded();
  EXPECT_EQ(rec.substr(0, rec.find("cwd=")), "use|pi-web|--group|auto|");
  EXPECT_NE(rec.find("cwd=" + (m / "home/.pi/agent").string() + "|"), std::string::npos) << rec;
  EXPECT_NE(rec.find("NO_OPEN=1|"), std::string::npos) << rec;
  EXPECT_NE(rec.find("PATH=" + (m / "bin").string()), std::string::npos) << rec;
  // A further open finds the recorded agent answering and opens it again.
  auto third = open(WebAgent::PiWeb, state);
  ASSERT_TRUE(third) << codeOf(third);
  EXPECT_EQ(m.opened->size(), 2u);
}

TEST_F(WebAgents, StateDestructionStopsTheAgentGroup) {
  const fs::path page = m.folder("page");
  std::ofstream(page / "index.html") << "<title>DeepSeek Harness</title>";
  app.program = testing::writeScript(
      m / "sidecar",
      sidecarScript(record, "'" + testing::python() + "' -m http.server 3080 --bind 127.0.0.1 --directory '" +
                                page.string() + "' & wait"));
  {
    WebAgentState state;
    auto r = open(WebAgent::DeepseekHarness, state);
    ASSERT_TRUE(r) << codeOf(r);
    EXPECT_NE(recorded().find("cwd=" + (m / "home/.dsh").string() + "|NO_OPEN=unset|"), std::string::npos);
  }
  // The agent server was a grandchild; the group went with the state.
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = !base::server::canConnect("127.0.0.1", 3080, 100ms);
    if (!gone) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(gone);
}

// The app ends without tearing its states down: quitting stops the groups
// itself, while the state is still there.
TEST_F(WebAgents, QuittingStopsTheAgentGroupWhileTheStateLives) {
  const fs::path page = m.folder("page");
  std::ofstream(page / "index.html") << "<title>DeepSeek Harness</title>";
  app.program = testing::writeScript(
      m / "sidecar",
      sidecarScript(record, "'" + testing::python() + "' -m http.server 3080 --bind 127.0.0.1 --directory '" +
                                page.string() + "' & wait"));
  ManagedStates states;
  auto r = open(WebAgent::DeepseekHarness, states.webAgents);
  ASSERT_TRUE(r) << codeOf(r);
  stop_at_quit(states);
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = !base::server::canConnect("127.0.0.1", 3080, 100ms);
    if (!gone) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(gone) << "the agent still holds its port after the quit";
  EXPECT_TRUE(states.webAgents.running.lock().value()->empty());
}

// Sign-out of the app as assembled, signed in, with a sidecar that answers
// "auth logout" at once and runs DeepSeek Harness's page server (after
// `beforeServing`): the agent runs on the relay key of the session that
// ends. Also the sign-out the page asks for itself when the service revoked
// the session.
class SignOutAgents : public WebAgents {
 protected:
  void SetUp() override {
    WebAgents::SetUp();
    if (IsSkipped()) return;
    states.auth.signed_in = true;
    states.auth.sign_out_cleanups = app_sign_out_cleanups(states, {});
  }
  void agentServingAfter(const std::string& beforeServing) {
    const fs::path page = m.folder("page");
    std::ofstream(page / "index.html") << "<title>DeepSeek Harness</title>";
    app.program = testing::writeScript(
        m / "sidecar", "case \"$1\" in auth) exit 0 ;; esac\n" +
                           sidecarScript(record, beforeServing + "'" + testing::python() +
                                                     "' -m http.server 3080 --bind 127.0.0.1 --directory '" +
                                                     page.string() + "' & echo $! > '" + pid.string() + "'; wait"));
  }
  base::Result<std::nullptr_t> openAgent() {
    return web_agent_open(app, m.host(), states.auth, states.webAgents, WebAgent::DeepseekHarness, timings);
  }
  // Neither the agent's server (a grandchild of the app) nor its port is
  // left.
  bool agentGone() {
    const int server = std::stoi(base::readFile(pid).value_or("0"));
    return testsupport::waitUntil(
        [&] {
          return (server <= 0 || !platform::isAlive(server)) && !base::server::canConnect("127.0.0.1", 3080, 100ms);
        },
        10s);
  }

  // Opens the agent, which takes a while before it serves, and stops it
  // with `stop` meanwhile; gives what the open answered. The open ends at
  // once, not when its wait for the page runs out, and nothing is left.
  base::Result<std::nullptr_t> openStoppedMeanwhile(const std::function<void()>& stop) {
    agentServingAfter("sleep 5; ");
    std::optional<base::Result<std::nullptr_t>> opened;
    std::thread t([&] { opened = openAgent(); });
    EXPECT_TRUE(testsupport::waitUntil([&] { return !states.webAgents.running.lock().value()->empty(); }, 10s));
    const auto stopped = std::chrono::steady_clock::now();
    stop();
    t.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 15s);
    EXPECT_TRUE(agentGone());
    EXPECT_TRUE(m.opened->empty());
    return *opened;
  }

  ManagedStates states;
  fs::path pid = m / "agent.pid";
};

TEST_F(SignOutAgents, SigningOutStopsTheAgentAndFreesItsPort) {
  agentServingAfter("");
  auto r = openAgent();
  ASSERT_TRUE(r) << codeOf(r);
  ASSERT_TRUE(base::server::canConnect("127.0.0.1", 3080, 1s));
  auto out = auth_logout(app, states.auth);
  ASSERT_TRUE(out) << codeOf(out);
  EXPECT_TRUE(agentGone()) << "the agent outlived the sign-out";
  EXPECT_TRUE(states.webAgents.running.lock().value()->empty());
}

TEST_F(SignOutAgents, ASignOutWhileTheAgentStartsEndsTheOpenAndLeavesNothing) {
  auto opened = openStoppedMeanwhile([&] {
    auto out = auth_logout(app, states.auth);
    EXPECT_TRUE(out) << codeOf(out);
  });
  ASSERT_FALSE(opened);
  EXPECT_EQ(codeOf(opened), "not_signed_in");
}

TEST_F(SignOutAgents, AQuitWhileTheAgentStartsEndsTheOpenAtOnce) {
  auto opened = openStoppedMeanwhile([&] { stop_web_agents(states.webAgents); });
  ASSERT_FALSE(opened);
  EXPECT_EQ(codeOf(opened), "launch_failed");
}

TEST_F(WebAgents, AnotherUsersPageOnTheAgentsPortIsNotOpened) {
  // Another user took the port first and serves a page with the agent's
  // title: the app does not open it, and says why.
  if (!testsupport::canActAsAnotherUser()) GTEST_SKIP() << "this process cannot act as another user (not root)";
  testsupport::ForeignListener squatter(
      3080, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><title>DeepSeek Harness</title></html>");
  ASSERT_TRUE(squatter.listening());
  ASSERT_TRUE(probe_web_agent(WebAgent::DeepseekHarness)) << "the squatter's page passes the probe";
  app.program = testing::writeScript(m / "sidecar", sidecarScript(record, "sleep 30"));
  WebAgentState state;
  auto r = open(WebAgent::DeepseekHarness, state);
  ASSERT_FALSE(r);
  EXPECT_EQ(codeOf(r), "web_agent_port_foreign");
  EXPECT_TRUE(m.opened->empty());
  EXPECT_EQ(recorded(), "<not run>");
  EXPECT_TRUE(state.running.lock().value()->empty());
}

TEST_F(WebAgents, AnAgentThatExitsAtOnceFailsAndIsForgotten) {
  app.program = testing::writeScript(m / "sidecar", sidecarScript(record, "exit 0"));
  WebAgentState state;
  auto r = open(WebAgent::PiWeb, state);
  ASSERT_FALSE(r);
  EXPECT_EQ(codeOf(r), "launch_failed");
  EXPECT_TRUE(state.running.lock().value()->empty());
  EXPECT_TRUE(m.opened->empty());
}

TEST_F(WebAgents, AnAgentThatNeverAnswersTimesOutAndIsStopped) {
  const fs::path pid = m / "pid";
  app.program =
      testing::writeScript(m / "sidecar", sidecarScript(record, "sleep 60 & echo $! > '" + pid.string() + "'; wait"));
  timings.start_deadline = 1s;
  WebAgentState state;
  const auto started = std::chrono::steady_clock::now();
  auto r = open(WebAgent::PiWeb, state);
  ASSERT_FALSE(r);
  EXPECT_EQ(codeOf(r), "launch_timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(state.running.lock().value()->empty());
  const int sleeper = std::stoi(base::readFile(pid).value_or("0"));
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = !platform::isAlive(sleeper);
    if (!gone) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(gone) << "the agent's group outlived the time-out";
}

TEST_F(WebAgents, RefusalsBeforeAnyStart) {
  app.program = testing::writeScript(m / "sidecar", sidecarScript(record, "sleep 30"));
  WebAgentState state;
  auth.signed_in = false;
  auto signedOut = open(WebAgent::PiWeb, state);
  ASSERT_FALSE(signedOut);
  EXPECT_EQ(codeOf(signedOut), "not_signed_in");
  auth.signed_in = true;

  fs::remove(m / "bin/dsh");
  auto missing = open(WebAgent::DeepseekHarness, state);
  ASSERT_FALSE(missing);
  EXPECT_EQ(codeOf(missing), "not_installed");

  m.env.erase("HOME");
  auto noProfile = open(WebAgent::PiWeb, state);
  ASSERT_FALSE(noProfile);
  EXPECT_EQ(codeOf(noProfile), "invalid_request");

  // An empty data-folder variable counts as unset; a set one is used as is.
  m.env["HOME"] = (m / "home").string();
  m.env["PI_CODING_AGENT_DIR"] = (m / "custom agent").string();
  app.program = testing::writeScript(m / "sidecar", sidecarScript(record, "exit 1"));
  EXPECT_EQ(codeOf(open(WebAgent::PiWeb, state)), "launch_failed");
  EXPECT_NE(recorded().find("cwd=" + (m / "custom agent").string() + "|"), std::string::npos) << recorded();
  m.env["PI_CODING_AGENT_DIR"] = "";
  EXPECT_EQ(codeOf(open(WebAgent::PiWeb, state)), "launch_failed");
  EXPECT_NE(recorded().find("cwd=" + (m / "home/.pi/agent").string() + "|"), std::string::npos) << recorded();

  app.program.reset();
  EXPECT_EQ(codeOf(open(WebAgent::PiWeb, state)), "sidecar_missing");
  EXPECT_TRUE(m.opened->empty());
}

TEST(WebAgentProbe, OnlyTheRightPageCounts) {
  // Probing a port where nothing listens is simply false.
  if (base::server::canConnect("127.0.0.1", 30141, 200ms)) GTEST_SKIP() << "port 30141 is in use";
  auto lock = testing::lockWebAgentPorts();
  ASSERT_TRUE(lock);
  EXPECT_FALSE(probe_web_agent(WebAgent::PiWeb));
  {
    testing::PageServer wrongCase(30141, "<title>pi web</title>");
    ASSERT_TRUE(wrongCase.ready);
    EXPECT_FALSE(probe_web_agent(WebAgent::PiWeb));
  }
  testing::PageServer right(30141, "<title>Pi Web</title>");
  ASSERT_TRUE(right.ready);
  EXPECT_TRUE(probe_web_agent(WebAgent::PiWeb));
}

}  // namespace
}  // namespace tollvane::desktop::handoff
