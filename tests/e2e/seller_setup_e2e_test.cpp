// `tollvane seller setup` as the built program against the fake service:
// driven by piped answers (a key channel; a Gemini account linked through the
// listener, with curl standing in for the browser that `xdg-open` would
// start; Ctrl+C while the link waits ends the wizard with status 130), and on
// a real terminal under tmux.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/platform/process.h"
#include "base/url.h"
#include "tests/e2e/tollvane_fixture.h"
#include "tests/support/fake_service.h"
#include "tests/support/tmux_pane.h"

namespace tollvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::FakeReply;
using Strings = std::vector<std::string>;

class SellerSetupE2E : public testsupport::TollvaneTest {
 protected:
  void SetUp() override {
    runner.setEnv("TOLLVANE_LANG", "en");
    runner.writeConfig("credentials.json", "{\n  \"api_base\": \"" + svc.url() + "\",\n  \"access_token\": \"acc\"\n}");
    svc.route("GET", "/api/seller/eligibility",
              FakeReply::Envelope({{"eligible", true},
                                   {"marketplace_enabled", true},
                                   {"account_active", true},
                                   {"email_verified", true},
                                   {"account_age_ok", true},
                                   {"min_age_days", 7},
                                   {"has_consume_log", true},
                                   {"channel_count", 0},
                                   {"channel_cap", 3},
                                   {"under_cap", true}}));
    svc.route("POST", "/api/seller/channel", FakeReply::Envelope({{"id", 12}}));
    // The Gemini flow: the vendor page approves at once and sends the
    // browser back to the redirect address with a code and the state.
    svc.route("POST", "/api/seller/gemini/oauth/start", [this](const testsupport::RecordedRequest& req) {
      const std::string redirect = req.json()["redirect_uri"];
      return FakeReply::Envelope(
          {{"authorize_url", svc.url() + "/vendor/authorize?state=S1&redirect_uri=" + base::queryEscape(redirect)},
           {"state", "S1"}});
    });
    svc.route("GET", "/vendor/authorize", [](const testsupport::RecordedRequest& req) {
      FakeReply r = FakeReply::Text("", 302);
      r.headers.push_back({"Location", req.queryValue("redirect_uri") + "?code=C9&state=" + req.queryValue("state")});
      return r;
    });
    svc.route("POST", "/api/seller/gemini/oauth/complete", FakeReply::Envelope({{"channel", {{"id", 77}}}}));
    browser("exit 0");
  }
  // What `xdg-open <url>` does in this test.
  void browser(const std::string& script) { runner.tool("xdg-open", script); }
  platform::SpawnOptions setup() const { return runner.options({"seller", "setup"}); }
  Strings sent() const {
    Strings out;
    for (const auto& r : svc.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
};

const std::string kChecklist =
    "Marketplace eligibility:\n"
    "  [x] marketplace enabled\n"
    "  [x] account active\n"
    "  [x] email verified\n"
    "  [x] account ≥ 7 day(s) old\n"
    "  [x] has at least one successful consumption\n"
    "  [x] under channel cap (0 / 3)\n"
    "\n"
    "Mounting a new channel. Press Esc / Ctrl+C to cancel.\n"
    "\n"
    "Authentication method\n"
    "  1) API key             — paste a vendor key (openai / anthropic / etc.)\n"
    "  2) Codex / ChatGPT OAuth — bind a ChatGPT Plus subscription (device flow, no token paste)\n"
    "  3) Claude OAuth        — bind an Anthropic Claude subscription (one paste from the browser)\n"
    "  4) Gemini OAuth        — bind a Google Gemini account (full one-click)\n"
    "Enter name or number: ";

TEST_F(SellerSetupE2E, PipedAnswersMountAKeyChannel) {
  // API key, claude, a name, one key with no remark, no backup, the models,
  // no internal remark, submit.
  auto r = runner.runWith(setup(), "1\n2\nTeam pool\nsk-ant-1\n\nn\nclaude-3-opus\n\ny\n");
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kChecklist +
                       "Upstream type — options:\n"
                       "  1) openai\n  2) claude\n  3) gemini\n  4) codex\n  5) vertex\n  6) aws\n  7) xai\n"
                       "  8) deepseek\n"
                       "Enter name or number: Channel name: Upstream API key: Remark for key #1 (optional): "
                       "Add another backup key? [y/N]: Models (comma-separated): Internal remark (optional): \n"
                       "About to mount: Team pool / type=claude / models=claude-3-opus\n"
                       "Submit? [Y/n]: Mounted channel #12 (Team pool, type=claude).\n"
                       "Status: enabled. Run 'tollvane seller list' to inspect, or visit the dashboard.\n");
  EXPECT_EQ(sent(),
            (Strings{"GET /api/seller/eligibility", "GET /api/seller/eligibility", "POST /api/seller/channel"}));
  EXPECT_EQ(svc.lastRequest()->body,
            R"({"name":"Team pool","kind_slug":"anthropic","keys":["sk-ant-1"],"models":"claude-3-opus"})");
}

TEST_F(SellerSetupE2E, PipedAnswersLinkAGeminiAccount) {
  browser("curl -s -L -o /dev/null --max-time 20 \"$1\"");
  // Gemini, a name, the default models, submit.
  auto r = runner.runWith(setup(), "4\nG acct\n\ny\n");
  EXPECT_EQ(r.status.shellStatus(), 0) << r.out << r.err;
  EXPECT_EQ(sent(), (Strings{"GET /api/seller/eligibility", "GET /api/seller/eligibility",
                             "POST /api/seller/gemini/oauth/start", "GET /vendor/authorize",
                             "POST /api/seller/gemini/oauth/complete"}));
  const auto start = svc.requests("POST", "/api/seller/gemini/oauth/start").at(0).json();
  EXPECT_EQ(start["models"], "gemini-1.5-pro,gemini-1.5-flash");
  EXPECT_EQ(start["name"], "G acct");
  EXPECT_EQ(svc.lastRequest()->body, R"({"code":"C9","state":"S1"})");
  const std::string redirect = start["redirect_uri"];
  const std::string port = redirect.substr(17, redirect.find('/', 17) - 17);
  const std::string out = r.out.substr(kChecklist.size());
  EXPECT_EQ(out,
            "Channel name: Models (comma-separated) [gemini-1.5-pro,gemini-1.5-flash]: \n"
            "About to mount via gemini OAuth: G acct / models=gemini-1.5-pro,gemini-1.5-flash\n"
            "Submit? [Y/n]: \n"
            "To bind your Google Gemini account, sign in at:\n"
            "\n    " +
                svc.url() + "/vendor/authorize?state=S1&redirect_uri=" + base::queryEscape(redirect) +
                "\n\n"
                "Browser opened. Sign in there; this will finish on its own.\n"
                "Waiting for the redirect on 127.0.0.1:" +
                port +
                " (timeout 5m0s)...\n"
                "\nMounted channel #77 (G acct, type=gemini).\n"
                "Status: enabled. Run 'tollvane seller list' to inspect, or visit " +
                svc.url() + "/seller/channels.\n");
}

TEST_F(SellerSetupE2E, InterruptWhileLinkingEndsTheWizardWith130) {
  auto opt = setup();
  opt.in = platform::Stdio::Pipe;
  opt.out = platform::Stdio::Pipe;
  opt.err = platform::Stdio::Null;
  auto child = runner.start(opt);
  ASSERT_TRUE(child);
  const std::string answers = "4\nG\n\ny\n";
  ASSERT_EQ(::write(child->stdinFd(), answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  child->closeStdin();
  // The signal comes once the wizard waits for the browser's redirect.
  std::string out;
  ASSERT_TRUE(child.readOut(out, "(timeout 5m0s)...\n")) << out;
  ASSERT_FALSE(child->signal(SIGINT));
  EXPECT_TRUE(child.readOut(out));
  auto st = child.wait();
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->shellStatus(), 130);
  EXPECT_TRUE(out.ends_with(" (timeout 5m0s)...\nLogin cancelled.\n")) << out;
  EXPECT_EQ(sent(), (Strings{"GET /api/seller/eligibility", "GET /api/seller/eligibility",
                             "POST /api/seller/gemini/oauth/start"}));
}

class SellerSetupTmux : public SellerSetupE2E {
 protected:
  void start(testsupport::TmuxPane& pane) {
    runner.setEnv("TERM", "xterm-256color");
    pane.start(runner.commandLine("seller setup") + "; echo EXIT=$?; read x", 120, 40);
  }
};

TEST_F(SellerSetupTmux, FieldsOnATerminalMountAKeyChannel) {
  testsupport::TmuxPane pane(runner.root());
  start(pane);
  ASSERT_TRUE(pane.waitFor("Authentication method"));
  ASSERT_TRUE(pane.waitForKeyReader());
  pane.keys({"Enter"});  // the first method, preselected: API key
  ASSERT_TRUE(pane.waitFor("Upstream type"));
  pane.keys({"Down", "Enter"});  // claude
  ASSERT_TRUE(pane.waitFor("Channel name"));
  pane.keys({"Enter"});  // a blank name is refused
  pane.keys({"Term chan", "Enter"});
  ASSERT_TRUE(pane.waitFor("Upstream API key"));
  pane.keys({"sk-term", "Enter"});
  ASSERT_TRUE(pane.waitFor("Remark for key #1 (optional)"));
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.waitFor("Add another backup key?"));
  pane.keys({"Enter"});  // default no
  ASSERT_TRUE(pane.waitFor("Models (comma-separated)"));
  pane.keys({"claude-3-opus", "Enter"});
  ASSERT_TRUE(pane.waitFor("Internal remark (optional)"));
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.waitFor("About to mount: Term chan / type=claude / models=claude-3-opus"));
  ASSERT_TRUE(pane.waitFor("Submit?"));
  pane.keys({"Enter"});  // default yes
  ASSERT_TRUE(pane.waitFor("EXIT=0"));
  EXPECT_NE(pane.screen().find("Mounted channel #12 (Term chan, type=claude)."), std::string::npos) << pane.screen();
  EXPECT_EQ(svc.lastRequest()->body,
            R"({"name":"Term chan","kind_slug":"anthropic","keys":["sk-term"],"models":"claude-3-opus"})");
}

TEST_F(SellerSetupTmux, CtrlCWhileLinkingStopsTheWizard) {
  testsupport::TmuxPane pane(runner.root());
  start(pane);
  ASSERT_TRUE(pane.waitFor("Authentication method"));
  ASSERT_TRUE(pane.waitForKeyReader());
  pane.keys({"Down", "Down", "Down", "Enter"});  // Gemini
  ASSERT_TRUE(pane.waitFor("Channel name"));
  pane.keys({"G", "Enter"});
  ASSERT_TRUE(pane.waitFor("Models (comma-separated)"));
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.waitFor("Submit?"));
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.waitFor("(timeout 5m0s)..."));
  pane.keys({"C-c"});
  ASSERT_TRUE(pane.waitFor("EXIT=130"));
  EXPECT_NE(pane.screen().find("Login cancelled."), std::string::npos) << pane.screen();
  EXPECT_EQ(svc.count("POST", "/api/seller/gemini/oauth/complete"), 0u);
}

}  // namespace
}  // namespace tollvane
