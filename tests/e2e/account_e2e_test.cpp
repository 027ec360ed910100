// The account commands as the built program: exit statuses and the error
// line without a terminal, the desktop app's feedback line, and in a real
// terminal (tmux) the confirmation question, the default-key picker from
// `token switch` and from the settings editor with another process changing
// the credentials meanwhile, hidden password input and the 2FA QR code.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/platform/process.h"
#include "tests/e2e/tollvane_fixture.h"
#include "tests/support/fake_service.h"
#include "tests/support/tmux_pane.h"

namespace tollvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::FakeReply;

// Each test starts signed in to the fake service as user 7, whose saved default key is #5. The
// tests compare this state with the credentials file and with the requests the service counted.
class AccountE2E : public testsupport::TollvaneTest {
 protected:
  fs::path credsFile() const { return runner.configDir() / "credentials.json"; }
  // Written out by hand so that a test can compare the whole file as text. The arguments go in
  // unescaped; passing another user and token gives a second person's session with the same relay
  // key.
  std::string creds(std::int64_t user = 7, const std::string& token = "acc") const {
    return "{\n  \"api_base\": \"" + svc.url() + "\",\n  \"access_token\": \"" + token +
           "\",\n  \"relay_key\": \"sk-five\",\n  \"relay_key_token_id\": 5,\n  \"relay_key_system_checked\": true,\n"
           "  \"user_id\": " +
           std::to_string(user) + "\n}";
  }

  void SetUp() override {
    runner.setEnv("TZ", "UTC").setEnv("TERM", "xterm-256color");
    runner.writeConfig("credentials.json", creds());
    // Key 5 matches relay_key and relay_key_token_id in creds(), so the session agrees with the
    // service. Key 3 is the other choice, and its empty group is what the picker shows as
    // "(auto)".
    svc.setTokens({{{"id", 3}, {"name", "laptop"}, {"status", 1}, {"group", ""}, {"key", "sk-three"}},
                   {{"id", 5}, {"name", "auto"}, {"status", 1}, {"group", "auto"}, {"key", "sk-five"}}});
  }
  platform::Captured run(std::vector<std::string> args, std::string_view input = {}) {
    return runner.run(std::move(args), input);
  }
};

TEST_F(AccountE2E, WithoutATerminal) {
  const std::string before = base::readFile(credsFile()).value_or("");
  // An empty err means that stderr is not compared, while an empty out is compared and requires
  // that nothing was printed.
  struct Case {
    std::vector<std::string> args;
    std::string reply;  // route for GET /api/token/ ("" keeps the token list)
    int status;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{"token", "revoke", "3"},
       "",
       1,
       "",
       "Error: Refusing to revoke without confirmation; pass -y to revoke non-interactively.\n"},
      {{"account", "oauth", "unbind", "2"},
       "",
       1,
       "",
       "Error: refusing to unbind without confirmation; pass -y to unbind non-interactively\n"},
      {{"token", "list"}, "<html>502 Bad Gateway</html>", 1, "", ""},
      {{"wallet", "history", "--limit", "x"}, "", 1, "", ""},
      {{"checkin", "status", "-h"}, "", 0, "", ""},
  };
  for (const auto& c : cases) {
    // The loop does not take this route back, so a case that relies on the token list belongs
    // before the first one with a reply.
    if (!c.reply.empty()) svc.route("GET", "/api/token/", FakeReply::Text(c.reply));
    auto r = run(c.args);
    EXPECT_EQ(r.status.shellStatus(), c.status) << c.args[0] << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.out, c.out);
  }
  // The refusals must come before the request, not after a failed one, so the service may not have
  // seen a DELETE.
  EXPECT_EQ(svc.count("DELETE", "/api/token/3"), 0u);
  EXPECT_EQ(svc.count("DELETE", "/api/user/oauth/bindings/2"), 0u);
  EXPECT_EQ(base::readFile(credsFile()).value_or(""), before) << "no local file changed";
  // Replaces the HTML reply set in the loop. An expired session has to be reported without
  // removing or rewriting the saved credentials.
  svc.route("GET", "/api/token/", FakeReply::JSON({{"message", "expired"}}, 401));
  auto r = run({"token", "list"});
  EXPECT_EQ(r.err, "Error: your session expired — run 'tollvane auth login' again\n");
  EXPECT_EQ(base::readFile(credsFile()).value_or(""), before);
}

TEST_F(AccountE2E, FeedbackOutcomeLineForTheDesktopApp) {
  svc.route("POST", "/api/user/feedback", FakeReply::JSON({{"success", true}}));
  auto ok = run({"feedback", "--stdin", "--format=json"},
                R"({"kind":"bug","content":"it crashed","contact":"","page_url":"app://settings"})");
  EXPECT_EQ(ok.status.shellStatus(), 0);
  EXPECT_EQ(ok.out, "{\"ok\":true}\n");
  // Input of blanks only is refused with status 1 and reported twice: as a JSON line on stdout,
  // for the app to parse, and as a plain error on stderr.
  auto bad = run({"feedback", "--stdin", "--format=json"}, "   ");
  EXPECT_EQ(bad.status.shellStatus(), 1);
  EXPECT_EQ(bad.out, R"({"ok":false,"code":"bad_input","message":"Could not read the submission from stdin."})"
                     "\n");
  EXPECT_EQ(bad.err, "Error: Could not read the submission from stdin.\n");
}

class AccountTmux : public AccountE2E {
 protected:
  // Built from runner.root(), which works because the base class, and the runner with it, is
  // constructed before this member.
  testsupport::TmuxPane pane{runner.root()};
  void start(const std::string& command) {
    // The EXIT line gives the tests a text to wait for that also carries the status. The sleep
    // keeps the shell running, so the screen can still be read after the program has ended.
    pane.start(runner.commandLine(command) + "; echo EXIT=$?; sleep 30", 120, 50);
  }
  bool waitFor(const std::string& text) { return pane.waitFor(text, 10s, 100); }
  std::string screen() { return pane.screen(100); }
};

TEST_F(AccountTmux, ConfirmationAskedAndCanceled) {
  start("token revoke 3");
  ASSERT_TRUE(waitFor("Revoke token #3 \"laptop\"?"));
  pane.keys({"n", "Enter"});
  // Answering no counts as success, status 0, unlike the refusal without a terminal, which ends
  // with 1.
  ASSERT_TRUE(waitFor("EXIT=0"));
  EXPECT_NE(screen().find("Canceled."), std::string::npos) << screen();
  EXPECT_EQ(svc.count("DELETE", "/api/token/3"), 0u);
  EXPECT_EQ(svc.tokens().size(), 2u);
}

TEST_F(AccountTmux, TokenSwitchSavesThePickedKey) {
  start("token switch");
  ASSERT_TRUE(waitFor("Choose the default API key"));
  ASSERT_TRUE(waitFor("laptop  [#3, group=(auto)]"));
  // The title and rows can be on screen before the program reads keys, so seeing the text is not
  // enough to start typing.
  ASSERT_TRUE(pane.waitForKeyReader());
  // One Down from the starting row has to land on laptop, which the saved sk-three and id 3
  // confirm. A change to the token list in SetUp or to the starting row changes what is picked.
  pane.keys({"Down", "Enter"});
  ASSERT_TRUE(waitFor("EXIT=0"));
  EXPECT_NE(screen().find("Default API key switched to laptop."), std::string::npos) << screen();
  const std::string saved = base::readFile(credsFile()).value_or("");
  EXPECT_NE(saved.find("\"relay_key\": \"sk-three\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"relay_key_token_id\": 3"), std::string::npos) << saved;
}

TEST_F(AccountTmux, SettingsDefaultKeyRowRefusesWhenAnotherProcessSignsInMeanwhile) {
  start("settings");
  ASSERT_TRUE(waitFor("Default API key: #5"));
  ASSERT_TRUE(pane.waitForKeyReader());
  // The count is the position of the default-key row, so a row added above it in the settings
  // needs one more Down. The wait for the picker's title fails if another row was opened.
  for (int i = 0; i < 6; ++i) pane.keys({"Down"});
  pane.keys({"Enter"});
  ASSERT_TRUE(waitFor("Choose the default API key"));
  // Another process signs in as someone else while the picker is open.
  const std::string other = creds(99, "other-token");
  // Must happen between the opening of the picker and the choice. The new file keeps key #5 and
  // differs only in user and access token, so comparing the relay key alone would not notice the
  // change. The call returns an error that tests false on success.
  ASSERT_FALSE(base::writeFileAtomic(credsFile(), other));
  ASSERT_TRUE(pane.waitForKeyReader());
  pane.keys({"Down", "Enter"});
  ASSERT_TRUE(waitFor("EXIT=1"));
  EXPECT_NE(screen().find("Error: credentials changed while selecting a relay key; retry the command"),
            std::string::npos)
      << screen();
  // Compares the whole text, so a write that merged the picked key into the other person's session
  // would fail too.
  EXPECT_EQ(base::readFile(credsFile()).value_or(""), other) << "the other sign-in is kept whole";
  // The refusal also comes before the picked key's secret is requested from the service.
  EXPECT_EQ(svc.count("POST", "/api/token/3/key"), 0u);
}

TEST_F(AccountTmux, PasswordIsReadWithoutEcho) {
  svc.route("PUT", "/api/user/self", FakeReply::Envelope(nullptr));
  start("account passwd");
  ASSERT_TRUE(waitFor("Current password:"));
  pane.keys({"old-secret-1", "Enter"});
  // Waiting for each prompt before typing keeps every password with the question it answers.
  ASSERT_TRUE(waitFor("New password (8–20 chars):"));
  pane.keys({"new-secret-22", "Enter"});
  ASSERT_TRUE(waitFor("Confirm new password:"));
  pane.keys({"new-secret-22", "Enter"});
  ASSERT_TRUE(waitFor("EXIT=0"));
  const std::string s = screen();
  EXPECT_NE(s.find("Password changed."), std::string::npos) << s;
  // The screen is read after the program has ended, so it covers the three prompts and the final
  // message together.
  EXPECT_EQ(s.find("old-secret-1"), std::string::npos) << "typed passwords never appear on screen\n" << s;
  EXPECT_EQ(s.find("new-secret-22"), std::string::npos) << s;
  auto put = svc.requests("PUT", "/api/user/self");
  ASSERT_EQ(put.size(), 1u);
  // The body is compared as text, so the order of the fields matters as well. The confirmation is
  // checked in the program and not sent.
  EXPECT_EQ(put[0].body, R"({"password":"new-secret-22","original_password":"old-secret-1"})");
}

TEST_F(AccountTmux, TwoFactorEnrolmentShowsQRAndBackupCodes) {
  // The secret appears both by itself and inside the otpauth address; the test looks for the first
  // on the "Secret:" line and takes the second only as a drawn code.
  svc.route("POST", "/api/user/2fa/setup",
            FakeReply::Envelope({{"secret", "JBFHX9CSUMMI2IFV"},
                                 {"qr_code_data", "otpauth://totp/Tollvane:ann?secret=JBFHX9CSUMMI2IFV"},
                                 {"backup_codes", {"bk-1111", "bk-2222"}}}));
  svc.route("POST", "/api/user/2fa/enable", FakeReply::Envelope(nullptr));
  start("account 2fa enable");
  ASSERT_TRUE(waitFor("Enter the 6-digit code from your authenticator"));
  std::string s = screen();
  EXPECT_NE(s.find("Scan this QR code with your authenticator app:"), std::string::npos) << s;
  // A run of four full blocks shows that a code was drawn; its content is not decoded here.
  EXPECT_NE(s.find("\u2588\u2588\u2588\u2588"), std::string::npos) << "half-block QR drawn\n" << s;
  EXPECT_NE(s.find("Secret: JBFHX9CSUMMI2IFV"), std::string::npos) << s;
  // One search string for both codes, so they must stand on consecutive lines, in the service's
  // order, each indented by two spaces.
  EXPECT_NE(s.find("  bk-1111\n  bk-2222"), std::string::npos) << s;
  pane.keys({"123456", "Enter"});
  ASSERT_TRUE(waitFor("EXIT=0"));
  EXPECT_NE(screen().find("Two-factor authentication is now enabled."), std::string::npos) << screen();
  auto en = svc.requests("POST", "/api/user/2fa/enable");
  ASSERT_EQ(en.size(), 1u);
  // The enable route answers with a fixed reply whatever the digits are, so this body is the proof
  // that the typed code was sent, as a string and exactly once.
  EXPECT_EQ(en[0].body, R"({"code":"123456"})");
}

}  // namespace
}  // namespace tollvane
