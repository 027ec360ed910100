// The hand-off commands with the real client beside the app as their
// sidecar: target_diagnostics reads the report the real `doctor` prints, in
// each of its six languages, and vscode_handoff_start reads the real
// credential.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "base/fs.h"
#include "desktop/src/auth/login.h"
#include "desktop/src/handoff/diagnostics.h"
#include "desktop/src/handoff/vscode.h"
#include "desktop/src/handoff/web_agent.h"
#include "tests/desktop/handoff_fakes.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/desktop/target_fakes.h"
#include "tests/support/fake_service.h"
#include "tests/support/raw_conn.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeService;

struct SignedIn {
  testsupport::ProcessHome home;
  testsupport::ScopedEnv noUpdate{"TOLLVANE_NO_UPDATE_CHECK", "1"};
  FakeService svc;
  testing::SidecarApp app;
  testing::ThreadRuntime runtime;
  AuthState state;
  SignedIn() {
    app.program = TOLLVANE_SIDECAR;
    svc.setTokens({{{"id", 9}, {"status", 1}, {"name", "default"}, {"key", "sk-relay-9"}}});
    EXPECT_TRUE(auth_login_start(app, state, runtime, svc.url()));
    runtime.drain();
  }
};

TEST(HandoffPair, DiagnosticsReportFromTheRealDoctorInEachLanguage) {
  SignedIn s;
  testing::TargetMachine m;
  std::set<std::string> sectionsSeen;
  for (const std::string language : {"en", "zh", "ja", "ko", "es", "fr"}) {
    auto r = handoff::target_diagnostics(s.app, m.host(), "codex_cli", language);
    ASSERT_TRUE(r) << language << ": " << codeOf(r);
    const auto& report = *r;
    EXPECT_EQ(report["version"], 1) << language;
    EXPECT_TRUE(report["status"] == "ok" || report["status"] == "warn" || report["status"] == "fail");
    ASSERT_FALSE(report["checks"].empty()) << report.dump();
    for (const auto& c : report["checks"]) {
      ASSERT_EQ(c.size(), 5u) << c.dump();
      EXPECT_TRUE(c["detail"].is_string() && c["hint"].is_string());
    }
    // The tools section names the one tool asked for.
    EXPECT_EQ(report["checks"].back()["name"], "codex") << report.dump();
    sectionsSeen.insert(report["checks"][0]["section"].get<std::string>());
  }
  // The section titles follow the language.
  EXPECT_GE(sectionsSeen.size(), 4u);
}

TEST(HandoffPair, DiagnosticsOfADesktopTargetRunsEveryToolCheck) {
  SignedIn s;
  testing::TargetMachine m;
  auto r = handoff::target_diagnostics(s.app, m.host(), "vscode", "en");
  ASSERT_TRUE(r) << codeOf(r);
  EXPECT_GT((*r)["checks"].size(), 10u);
}

TEST(HandoffPair, EditorHandoffCarriesTheRealCredential) {
  SignedIn s;
  testing::TargetMachine m;
  m.file("sysroot/usr/bin/code", "#!/bin/sh\necho tollvane-ai.tollvane-vscode\n");
  handoff::VscodeHandoffOptions options = handoff::defaultVscodeHandoffOptions();
  auto r = handoff::vscode_handoff_start(s.app, m.host(), s.runtime, options);
  ASSERT_TRUE(r) << codeOf(r);
  ASSERT_EQ(m.opened->size(), 1u);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(m.opened->at(0), match, std::regex(R"(port=(\d+)&nonce=([0-9a-f]{64}))")));
  const auto port = static_cast<std::uint16_t>(std::stoi(match[1]));
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  testsupport::RawConn get(port, 5s);
  get.send("GET /credential?nonce=" + std::string(match[2]) + " HTTP/1.1\r\n" + host);
  const std::string reply = get.readToEnd();
  EXPECT_NE(reply.find("\r\n\r\n{\"version\":1,\"base_url\":\"" + s.svc.url() + "/v1\",\"api_key\":\"sk-relay-9\"}"),
            std::string::npos)
      << reply;
  testsupport::RawConn ack(port, 5s);
  ack.send("POST /ack?nonce=" + std::string(match[2]) + " HTTP/1.1\r\n" + host);
  EXPECT_EQ(ack.readToEnd().substr(0, 12), "HTTP/1.1 204");
}

TEST(HandoffPair, WebAgentStartedThroughTheRealSidecar) {
  auto lock = testing::lockWebAgentPorts();
  ASSERT_TRUE(lock);
  if (base::server::canConnect("127.0.0.1", 30141, 200ms)) GTEST_SKIP() << "port 30141 is in use";
  SignedIn s;
  s.svc.setModels({base::ojson{
      {"id", "gpt-5"}, {"owned_by", "openai"}, {"supported_endpoint_types", {"openai", "openai-response"}}}});
  s.state.signed_in = true;
  testing::TargetMachine m;
  const auto page = m.folder("page");
  std::ofstream(page / "index.html") << "<html><title>Pi Web</title></html>";
  const auto record = m / "pi-web-args";
  // The agent program `use pi-web` finds on the PATH the app gives it.
  const auto serverErr = m / "pi-web-stderr";
  m.file("bin/pi-web", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record.string() + "'\nexec '" + testing::python() +
                           "' -m http.server 30141 --bind 127.0.0.1 --directory '" + page.string() + "' 2> '" +
                           serverErr.string() + "'\n");
  m.env = {{"HOME", (m / "home").string()}, {"PATH", (m / "bin").string() + ":/usr/bin:/bin"}};
  // The app gives the sidecar no standard error; the sidecar is started
  // through a shell that becomes it (same process, same group) with its
  // standard error in a file, so that a failure can say what it said.
  const auto sidecarErr = m / "sidecar-stderr";
  s.app.program = m.file("sidecar", "#!/bin/sh\nexec '" + std::string(TOLLVANE_SIDECAR) + "' \"$@\" 2> '" +
                                        sidecarErr.string() + "'\n");
  handoff::WebAgentTimings timings;
  timings.start_deadline = 20s;
  {
    WebAgentState agents;
    auto r = handoff::web_agent_open(s.app, m.host(), s.state, agents, targets::WebAgent::PiWeb, timings);
    // Which side gave up: the sidecar before it started the agent, or the
    // agent's server.
    ASSERT_TRUE(r) << codeOf(r) << "\nthe sidecar said: " << base::readFile(sidecarErr).value_or("")
                   << "\nagent started: " << std::filesystem::exists(record)
                   << "\nits server said: " << base::readFile(serverErr).value_or("");
    EXPECT_EQ(*m.opened, std::vector<std::string>{"http://127.0.0.1:30141"});
    EXPECT_TRUE(std::filesystem::exists(record));
  }
  // The app's end took the agent down with the sidecar.
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = !base::server::canConnect("127.0.0.1", 30141, 100ms);
    if (!gone) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace tollvane::desktop
