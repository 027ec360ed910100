// The desktop commands with the real client as their sidecar (the copy that
// the build puts beside the app) against the fake service: sign-in, status,
// balance, avatar, exchange rates, feedback and sign-out, the avatar
// addresses that the client stores as the service gives them, and a sign-in
// helper ended from outside or by the app's quit.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/platform/process.h"
#include "desktop/src/account/avatar.h"
#include "desktop/src/account/balance.h"
#include "desktop/src/auth/auth_state.h"
#include "desktop/src/auth/login.h"
#include "desktop/src/auth/logout.h"
#include "desktop/src/auth/status.h"
#include "desktop/src/feedback/feedback.h"
#include "desktop/src/fx/exchange_rates.h"
#include "desktop/src/shell/quit.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/support/fake_service.h"
#include "tests/support/program_runner.h"

namespace tollvane::desktop {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

struct Pair : ::testing::Test {
  testsupport::ProgramRunner runner{TOLLVANE_SIDECAR};
  FakeService& svc = runner.service();
  testing::SidecarApp app;
  testing::ThreadRuntime runtime;
  AuthState state;

  void SetUp() override {
    // The app's core starts its sidecar with this process's environment.
    runner.useInThisProcess();
    app.program = runner.program();
    ASSERT_TRUE(std::filesystem::exists(*app.program));
    svc.setTokens({{{"id", 9}, {"status", 1}, {"name", "default"}, {"key", "sk-relay-9"}}});
    svc.route("GET", "/api/status",
              FakeReply::Envelope({{"quota_per_unit", 500000}, {"usd_fx_rates", {{"EUR", 0.9}}}}));
  }
  void user(const std::string& avatar) {
    svc.route("GET", "/api/user/self",
              FakeReply::Envelope(
                  {{"id", 42}, {"username", "alice"}, {"role", 1}, {"quota", 6250000}, {"avatar_url", avatar}}));
  }
  void signIn() {
    ASSERT_TRUE(auth_login_start(app, state, runtime, svc.url()));
    runtime.drain();
    auto events = app.payloads();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], R"({"type":"verification","verification_uri":"https://app.tollvane.ai/device",)"
                         R"("user_code":"ABCD-EFGH"})");
    EXPECT_EQ(events[1], R"({"type":"authorized","username":"alice"})");
  }
};

// A sign-in whose helper waits for the browser, and the helper's process.
int startWaitingSignIn(Pair& t, AuthState& state) {
  testsupport::FakeService::DeviceFlow flow;
  flow.pollStatuses = {"pending"};
  t.svc.setDeviceFlow(flow);
  EXPECT_TRUE(auth_login_start(t.app, state, t.runtime, t.svc.url()));
  EXPECT_TRUE(t.app.waitEmitted(1));
  auto slot = state.login.lock();
  if (!slot || !**slot) return -1;
  return (**slot)->child.pid();
}

// The user did not cancel a sign-in whose helper was ended from outside: the
// page hears that it was stopped, not a cancel that drops it back silently.
TEST_F(Pair, ASignInHelperEndedByATerminateSignalIsNoCancel) {
  const int pid = startWaitingSignIn(*this, state);
  ASSERT_GT(pid, 0);
  ASSERT_FALSE(platform::terminateProcess(pid, false));
  runtime.drain();
  auto events = app.payloads();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], R"({"type":"failed","error_code":"interrupted"})");
}

// Quitting the app, or losing the page that showed the sign-in's code, stops
// a sign-in still waiting for the browser: nobody is left to read it (the
// page loaded in place of a lost one knows nothing of it), and it holds the
// client's credential lock meanwhile.
void expectTheStopEndsASignInStillWaiting(Pair& t, void (*stop)(ManagedStates&)) {
  ManagedStates states;
  const int pid = startWaitingSignIn(t, states.auth);
  ASSERT_GT(pid, 0);
  stop(states);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = !platform::isAlive(pid);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(gone) << "the sign-in helper outlived the stop";
  auto left = login_slot_take(states.auth);
  EXPECT_FALSE(left) << "the sign-in is still recorded";
  // Whatever the outcome, the helper must not keep the test waiting.
  if (left) (void)left->child.kill();
  t.runtime.drain();
  const auto events = t.app.payloads();
  EXPECT_EQ(events.size(), 1u) << events.back();
}

TEST_F(Pair, QuittingStopsASignInStillWaiting) { expectTheStopEndsASignInStillWaiting(*this, stop_at_quit); }

TEST_F(Pair, LosingThePageStopsASignInStillWaiting) { expectTheStopEndsASignInStillWaiting(*this, stop_for_lost_page); }

TEST_F(Pair, SignInStatusBalanceAvatarSignOut) {
  svc.route("GET", "/avatar.png", FakeReply{200, {{"Content-Type", "image/png"}}, "\x89PNG\r\n\x1a\n", {}, {}, false});
  user(svc.url() + "/avatar.png");
  signIn();
  auto status = auth_status(app, state);
  ASSERT_TRUE(status) << codeOf(status);
  EXPECT_TRUE(state.signed_in);
  EXPECT_EQ(status->toJSON().dump(), R"({"signed_in":true,"username":"alice","avatar_url":")" + svc.url() +
                                         R"(/avatar.png","api_base":")" + svc.url() + R"("})");
  auto balance = account_balance(app);
  ASSERT_TRUE(balance) << codeOf(balance);
  EXPECT_EQ(balance->dump(), R"({"balance_usd":12.5})");
  auto avatar = account_avatar(app);
  ASSERT_TRUE(avatar) << codeOf(avatar);
  EXPECT_EQ(avatar->dump(), R"({"mime":"image/png","data":"iVBORw0KGgo="})");
  EXPECT_EQ(exchange_rates(svc.url())->dump(), R"({"EUR":0.9})");
  auto out = auth_logout(app, state);
  ASSERT_TRUE(out) << codeOf(out);
  EXPECT_FALSE(state.signed_in);
  auto after = auth_status(app, state);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->toJSON().dump(), R"({"signed_in":false})");
  EXPECT_EQ(account_balance(app)->dump(), R"({"balance_usd":null})");
}

// The client keeps whatever picture address the service gives; the app
// stays signed in and shows no picture for one that the page may not load.
TEST_F(Pair, AnAvatarAddressThePageMayNotLoadLeavesTheStatusStanding) {
  user("http://cdn.example.com/a.png");
  signIn();
  auto status = auth_status(app, state);
  ASSERT_TRUE(status) << codeOf(status);
  EXPECT_EQ(status->toJSON().dump(), R"({"signed_in":true,"username":"alice","api_base":")" + svc.url() + R"("})");
  EXPECT_TRUE(state.signed_in);
  auto balance = account_balance(app);
  ASSERT_TRUE(balance) << codeOf(balance);
  auto avatar = account_avatar(app);
  ASSERT_TRUE(avatar) << codeOf(avatar);
  EXPECT_EQ(avatar->dump(), "{}");
}

// The app keeps the client's standard input open while it waits for the
// outcome, so the client must answer after the one record it is given.
TEST_F(Pair, FeedbackIsDeliveredWhileTheInputStaysOpen) {
  struct Case {
    FakeReply reply;
    std::string code;  // "" for delivered
  };
  const Case cases[] = {
      {FakeReply::JSON({{"success", true}}), ""},
      {FakeReply::EnvelopeError("slow down", "rate_limited"), "rate_limited"},
      {FakeReply::JSON({{"message", "no"}}, 401), "not_signed_in"},
  };
  user("");
  signIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    svc.route("POST", "/api/user/feedback", c.reply);
    auto sent = send_feedback(app, "feature", "  the list is slow  ", "me@example.com", "tools");
    if (c.code.empty()) {
      ASSERT_TRUE(sent) << codeOf(sent);
    } else {
      ASSERT_FALSE(sent);
      EXPECT_EQ(codeOf(sent), c.code);
    }
  }
  auto posted = svc.requests("POST", "/api/user/feedback");
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].json().dump(),
            R"({"kind":"feature","content":"the list is slow","contact":"me@example.com","page_url":"tools"})");
}

}  // namespace
}  // namespace tollvane::desktop
