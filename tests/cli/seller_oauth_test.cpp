// `tollvane seller add-oauth`: the provider words, the shared opening
// (options, eligibility gate, the run's cookie jar), the Codex device flow
// with every way its polling ends, and the Claude paste flow.
#include <signal.h>

#include <chrono>
#include <future>

#include "cli/app/exit_status.h"
#include "cli/internal/cliprompt/interactive.h"
#include "seller_fixture.h"

namespace tollvane::cmd::seller {
namespace {

using base::Error;
using testing_env::eligibility;
using testing_env::FakeReply;
using testsupport::inTurn;
using Strings = std::vector<std::string>;

FakeReply withCookie(FakeReply r, const std::string& cookie) {
  r.headers.push_back({"Set-Cookie", cookie + "; Path=/"});
  return r;
}
FakeReply refused(const std::string& code) { return FakeReply::EnvelopeError("m", code); }
FakeReply mounted(const std::string& email) {
  return FakeReply::Envelope({{"channel", {{"id", 31}}}, {"email", email}, {"account_id", "acc"}});
}

class SellerOAuth : public testing_env::SellerCommandTest {
 protected:
  void SetUp() override {
    SellerCommandTest::SetUp();
    svc.route("GET", "/api/seller/eligibility", FakeReply::Envelope(eligibility()));
    svc.route("POST", "/api/seller/codex/device/start",
              withCookie(FakeReply::Envelope({{"flow_id", "flow-9"},
                                              {"user_code", "ABCD-1234"},
                                              {"verification_uri", "https://auth.example/device\x1b[31m"},
                                              {"verification_uri_complete", "https://auth.example/device?c=1"},
                                              {"interval", 0},
                                              {"expires_in", 900}}),
                         "flow=abc"));
    svc.route("POST", "/api/seller/claude/oauth/start",
              withCookie(FakeReply::Envelope({{"authorize_url", "https://claude.example/oauth?x=1"}}), "cf=zz"));
  }
  Error codex(Strings more = {}) {
    Strings words = {"add-oauth", "codex", "--name", " Codex one ", "--models", "gpt-4o"};
    words.insert(words.end(), more.begin(), more.end());
    return run(words);
  }
  std::string dashboard() const { return svc.url() + "/seller/channels"; }
};

TEST_F(SellerOAuth, ProviderWords) {
  struct Case {
    Strings words;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{"add-oauth"},
            "usage: tollvane seller add-oauth <provider> [flags]\nproviders: codex, claude, gemini, antigravity"},
           {{"add-oauth", "ChatGPT"},
            "provider \"chatgpt\" is ChatGPT Plus — same upstream as codex. Use `tollvane seller add-oauth codex` "
            "instead"},
           {{"add-oauth", "openai", "--name", "x"},
            "unknown provider \"openai\" — supported: codex, claude, gemini, antigravity"},
           {{"add-oauth", " codex"}, "unknown provider \" codex\" — supported: codex, claude, gemini, antigravity"},
           {{"add-oauth", "codex"}, "missing required flag(s): --name, --models"},
           {{"add-oauth", "CODEX", "--name", "  ", "--models", "m"}, "missing required flag(s): --name"},
           {{"add-oauth", "claude", "--name", "n", "--models", "m", "left"}, "unexpected positional arguments: [left]"},
           // A word before the options ends them.
           {{"add-oauth", "codex", "stray", "--name", "n", "--models", "m"},
            "unexpected positional arguments: [stray --name n --models m]"},
       }) {
    EXPECT_EQ(run(c.words).message(), c.error);
  }
  EXPECT_TRUE(svc.requests().empty());
  ASSERT_FALSE(run({"add-oauth", "HELP"}));
  EXPECT_EQ(out().rfind("tollvane seller add-oauth — ", 0), 0u);
  EXPECT_NE(out().find("antigravity"), std::string::npos);
}

TEST_F(SellerOAuth, NotEligibleStartsNothing) {
  svc.route("GET", "/api/seller/eligibility", FakeReply::Envelope(eligibility({{"eligible", false}})));
  EXPECT_EQ(codex().message(), "not eligible to mount a seller channel");
  EXPECT_EQ(sent(), Strings{"GET /api/seller/eligibility"});
  EXPECT_NE(out().find("Marketplace eligibility:\n"), std::string::npos);
  EXPECT_NE(out().find("\nDashboard: " + dashboard() + "\n"), std::string::npos);
  svc.route("GET", "/api/seller/eligibility", FakeReply::Text("", 401));
  EXPECT_EQ(codex().message(), "your session expired — run 'tollvane auth login' again");
}

TEST_F(SellerOAuth, CodexDeviceFlowMountsAndSendsTheCookieBack) {
  svc.route("POST", "/api/seller/codex/device/poll",
            inTurn({refused("pending"), refused("slow_down"), refused("pending"), mounted("u@x\x07")}));
  ASSERT_FALSE(codex());
  EXPECT_EQ(sent(), (Strings{"GET /api/seller/eligibility", "POST /api/seller/codex/device/start",
                             "POST /api/seller/codex/device/poll", "POST /api/seller/codex/device/poll",
                             "POST /api/seller/codex/device/poll", "POST /api/seller/codex/device/poll"}));
  EXPECT_EQ(f->clock.sleeps, 4);
  EXPECT_EQ(out(),
            "\nTo bind your Codex / ChatGPT subscription, visit this URL and enter the code:\n"
            "\n    URL:  https://auth.example/device\n"
            "    Code: ABCD-1234\n\n"
            "Browser opened. Approve there and come back; this will finish on its own.\n"
            "\nWaiting for authorization...\n"
            "\nMounted channel #31 (Codex one, type=codex, account=u@x).\n"
            "Status: enabled. Run 'tollvane seller list' to inspect, or visit " +
                dashboard() + ".\n");
  EXPECT_EQ(err(), "");
  // The browser gets the address as received.
  EXPECT_EQ(f->opener.opened, Strings{"https://auth.example/device\x1b[31m"});
}

TEST_F(SellerOAuth, CodexCookieComesBackOnEveryPoll) {
  svc.route("POST", "/api/seller/codex/device/poll", inTurn({refused("pending"), refused("pending"), mounted("")}));
  ASSERT_FALSE(codex({"--no-browser"}));
  auto start = svc.requests("POST", "/api/seller/codex/device/start");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].body, R"({"models":"gpt-4o","name":"Codex one"})");
  auto polls = svc.requests("POST", "/api/seller/codex/device/poll");
  ASSERT_EQ(polls.size(), 3u);
  for (const auto& p : polls) {
    EXPECT_EQ(p.header("Cookie"), "flow=abc");
    EXPECT_EQ(p.body, R"({"flow_id":"flow-9"})");
  }
  // Nothing opened with --no-browser, and the unknown address is said so.
  EXPECT_TRUE(f->opener.opened.empty());
  EXPECT_EQ(out().find("Browser opened"), std::string::npos);
  EXPECT_NE(out().find("account=(account email not exposed by token)).\n"), std::string::npos);
}

TEST_F(SellerOAuth, CodexEnds) {
  struct Case {
    std::string name;
    std::vector<FakeReply> polls;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"expired",
            {refused("pending"), refused("expired")},
            "the code timed out before you approved it — run 'tollvane seller add-oauth codex' again"},
           {"denied", {refused("denied")}, "authorization was denied in the browser"},
           {"401", {FakeReply::Text("", 401)}, "poll: your session expired — run 'tollvane auth login' again"},
           {"refusals past the tolerance", {refused("boom")}, "poll: m"},
       }) {
    SCOPED_TRACE(c.name);
    svc.route("POST", "/api/seller/codex/device/poll", inTurn(c.polls));
    EXPECT_EQ(codex({"--no-browser"}).message(), c.error);
  }
  svc.route("POST", "/api/seller/codex/device/start", FakeReply::EnvelopeError("codex linking is paused"));
  EXPECT_EQ(codex().message(), "start codex device-auth: codex linking is paused");
}

TEST_F(SellerOAuth, CodexBrowserFailureOnlyWarns) {
  svc.route("POST", "/api/seller/codex/device/poll", mounted("u@x"));
  fresh();
  f->opener.result = Error::New("no opener");
  ASSERT_FALSE(sellerAddOAuth(f->ctx, {"codex", "--name", "n", "--models", "m"}));
  EXPECT_EQ(err(), "Couldn't open the browser automatically — copy the URL above.\n");
  EXPECT_EQ(out().find("Browser opened"), std::string::npos);
}

TEST_F(SellerOAuth, CodexInterruptWhilePollingCancels) {
  testing_env::IgnoreStopSignals guard;
  for (int sig : {SIGINT, SIGTERM}) {
    svc.route("POST", "/api/seller/codex/device/poll", refused("pending"));
    fresh();
    // The second wait is interrupted: the signal arrives and the wait ends
    // when the flow's context is cancelled.
    f->clock.onSleep = [&, sig](const base::Context& c) -> Error {
      if (f->clock.sleeps < 2) return {};
      std::promise<void> stopped;
      std::stop_callback cb(c.stopToken(), [&] { stopped.set_value(); });
      ::raise(sig);
      EXPECT_EQ(stopped.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
      return c.err();
    };
    Error e = sellerAddOAuth(f->ctx, {"codex", "--name", "n", "--models", "m", "--no-browser"});
    const auto* exit = base::as<app::ExitStatus>(e);
    ASSERT_NE(exit, nullptr) << e.message();
    EXPECT_EQ(exit->status, 130);
    EXPECT_EQ(out().substr(out().size() - std::string("\nLogin cancelled.\n").size()), "\nLogin cancelled.\n");
    EXPECT_EQ(svc.count("POST", "/api/seller/codex/device/poll"), 1u);
    svc.clearRequests();
  }
}

TEST_F(SellerOAuth, ClaudePasteFlow) {
  svc.route("POST", "/api/seller/claude/oauth/complete",
            FakeReply::Envelope({{"channel", {{"id", 44}}}, {"expires_at", "2026-03-01T00:00:00Z\x1b]0;x\x07"}}));
  fresh();
  f->prompter.lines = {std::string("  code#state  ")};
  ASSERT_FALSE(sellerAddOAuth(f->ctx, {"claude", "--name", "Claude A", "--models", "claude-3-opus"}));
  auto complete = svc.requests("POST", "/api/seller/claude/oauth/complete");
  EXPECT_EQ(sent(), (Strings{"GET /api/seller/eligibility", "POST /api/seller/claude/oauth/start",
                             "POST /api/seller/claude/oauth/complete"}));
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0].body, R"({"input":"code#state"})");
  EXPECT_EQ(complete[0].header("Cookie"), "cf=zz");
  EXPECT_EQ(f->prompter.asked, Strings{"Paste authorization string"});
  EXPECT_EQ(f->opener.opened, Strings{"https://claude.example/oauth?x=1"});
  EXPECT_EQ(out(),
            "\nTo bind your Anthropic Claude subscription:\n"
            "\n"
            "  1) Open this URL in a browser (or copy if --no-browser):\n"
            "     https://claude.example/oauth?x=1\n"
            "\n"
            "  2) Sign in and approve the connection.\n"
            "  3) Anthropic's callback page shows a string like `<code>#<state>`.\n"
            "     Copy that string and paste it below.\n"
            "\n"
            "Browser opened.\n"
            "\nMounted channel #44 (Claude A, type=claude).\n"
            "Token expires: 2026-03-01T00:00:00Z (auto-refreshes before then).\n"
            "Status: enabled. Run 'tollvane seller list' to inspect, or visit " +
                dashboard() + ".\n");

  // No expiry, no expiry line; a refused answer is the service's message.
  svc.route("POST", "/api/seller/claude/oauth/complete", FakeReply::Envelope({{"channel", {{"id", 45}}}}));
  fresh();
  f->prompter.lines = {std::string("c")};
  ASSERT_FALSE(sellerAddOAuth(f->ctx, {"claude", "--name", "n", "--models", "m", "--no-browser"}));
  EXPECT_EQ(out().find("Token expires"), std::string::npos);
  EXPECT_EQ(out().find("Browser opened"), std::string::npos);
  svc.route("POST", "/api/seller/claude/oauth/complete", FakeReply::EnvelopeError("state mismatch"));
  fresh();
  f->prompter.lines = {std::string("c")};
  EXPECT_EQ(sellerAddOAuth(f->ctx, {"claude", "--name", "n", "--models", "m"}).message(), "state mismatch");
  // A cancelled prompt ends the flow with its error and completes nothing.
  svc.clearRequests();
  fresh();
  Error e = sellerAddOAuth(f->ctx, {"claude", "--name", "n", "--models", "m"});
  EXPECT_TRUE(base::is(e, cliprompt::ErrPickCancelled));
  EXPECT_EQ(svc.count("POST", "/api/seller/claude/oauth/complete"), 0u);
}

}  // namespace
}  // namespace tollvane::cmd::seller
