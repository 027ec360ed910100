// `tollvane account user`: profile and security sub-commands against the fake
// service, the confirmation rule, hidden password input and the secret
// options read from standard input.
#include "account_fixture.h"
#include "cli/cmd/account/user.h"

namespace tollvane::cmd::user {
namespace {

using base::ojson;
using testing_env::FakeReply;

// Runs the account user command in-process against the fake service and compares its printed text,
// its returned error and the requests it sent. SetUp registers a successful reply for each
// endpoint the tests use, and a test registers a route again to change that reply. Each run builds
// a new context in f, so f->out holds the last run alone, while requests pile up in svc until
// sent() hands them over and forgets them. A test therefore reads lastBody() before sent(), and
// calls sent() on its own to drop earlier traffic before checking that nothing was sent.
class UserTest : public testing_env::AccountCommandTest {
 protected:
  // The base SetUp must come first: it turns colours off and stores the session that the commands
  // need. The routes below are then the defaults for every test.
  void SetUp() override {
    AccountCommandTest::SetUp();
    // The username carries a terminal escape sequence that the expected output of Info lacks, so
    // this reply also covers the cleaning of service text before it is printed. The setting field
    // is JSON inside a string, which the command has to parse a second time.
    svc.route(
        "GET", "/api/user/self",
        FakeReply::Envelope(
            {{"id", 7},
             {"username", "ann\x1b[1m"},
             {"email", "ann@x.io"},
             {"quota", 100},
             {"used_quota", 5},
             {"request_count", 3},
             {"seller_quota", 9},
             {"role", 1},
             {"setting", R"({"notify_type":"webhook","quota_warning_threshold":2.5,"webhook_url":"https://h/k"})"}}));
    svc.route("GET", "/api/user/2fa/status",
              FakeReply::Envelope({{"enabled", true}, {"locked", true}, {"backup_codes_remaining", 1}}));
    svc.route("GET", "/api/user/passkey", FakeReply::Envelope({{"enabled", true}, {"last_used_at", 1769817900}}));
    svc.route("GET", "/api/user/oauth/bindings",
              FakeReply::Envelope({{{"provider_id", 2},
                                    {"provider_name", "GitHub"},
                                    {"provider_slug", "github"},
                                    {"provider_user_id", "gh-1"}}}));
    svc.route("GET", "/api/user/aff", FakeReply::Envelope("AFF1"));
    for (const char* p :
         {"/api/user/2fa/enable", "/api/user/2fa/disable", "/api/user/aff_transfer", "/api/user/setting/test"})
      svc.route("POST", p, FakeReply::Envelope(nullptr));
    svc.route("PUT", "/api/user/self", FakeReply::Envelope(nullptr));
    svc.route("PUT", "/api/user/setting", FakeReply::Envelope(nullptr));
    svc.route("DELETE", "/api/user/oauth/bindings/2", FakeReply::Envelope(nullptr));
    svc.route("POST", "/api/user/aff/reset", FakeReply::Envelope("AFF2"));
    svc.route("POST", "/api/user/2fa/setup",
              FakeReply::Envelope({{"secret", "JBSWY3DP"},
                                   {"qr_code_data", "otpauth://totp/x?secret=JBSWY3DP"},
                                   {"backup_codes", {"b-1", "b-2"}}}));
    svc.route("POST", "/api/user/2fa/backup_codes", FakeReply::Envelope({{"backup_codes", {"n-1", "n-2", "n-3"}}}));
    // The rate used to show quota in dollars: 500000 units make $1.00.
    svc.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 500000}}));
  }
  // Replaces f before running, so prompter answers scripted earlier are lost. Tests that script
  // answers call fresh() themselves and then user::Run directly. The returned error is true in a
  // condition when the command failed, hence ASSERT_FALSE for success.
  base::Error run(const app::Words& words, const std::string& input = "", bool console = false) {
    fresh(input, console);
    return user::Run(f->ctx, words);
  }
};

TEST_F(UserTest, Info) {
  ASSERT_FALSE(run({"info"}));
  // The passkey time 1769817900 is 300 seconds after midnight UTC on 2026-01-31, so it prints as
  // 00:05:00 and the expected text depends on the UTC time zone.
  EXPECT_EQ(f->out.str(),
            "Account #7  ann  (ann@x.io)\n"
            "  role:           1\n"
            "  quota:          remain=100  used=5  requests=3\n"
            "  seller earnings (pending): 9\n"
            "  2fa:            enabled=true (LOCKED), backup codes remaining: 1\n"
            "  passkey:        registered (last used 2026-01-31 00:05:00)\n"
            "  oauth bindings: 1\n"
            "    - [#2] GitHub (github)\n"
            "  aff code:       AFF1\n");
  // The comparison is ordered, so it fixes the sequence of the five lookups as well as their
  // number.
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/user/self", "GET /api/user/2fa/status", "GET /api/user/passkey",
                                              "GET /api/user/oauth/bindings", "GET /api/user/aff"}));
  // A 401 from these three secondary lookups must not fail the whole command; each one turns into
  // an unknown line. The same status from the profile lookup does end the command, as
  // DispatchAndSession checks.
  for (const char* p : {"/api/user/2fa/status", "/api/user/passkey", "/api/user/oauth/bindings"})
    svc.route("GET", p, FakeReply::JSON({{"message", "no"}}, 401));
  svc.route("GET", "/api/user/aff", FakeReply::EnvelopeError("none"));
  ASSERT_FALSE(run({"info"}));
  EXPECT_NE(f->out.str().find("  2fa:            (unknown — N/A on CLI session)\n"
                              "  passkey:        (unknown — N/A on CLI session)\n"
                              "  oauth bindings: (unknown — N/A on CLI session)\n"),
            std::string::npos);
  // A failed affiliate lookup drops its line altogether instead of printing an unknown value.
  EXPECT_EQ(f->out.str().find("aff code"), std::string::npos);
}

TEST_F(UserTest, TwoFactor) {
  ASSERT_FALSE(run({"2fa"}));
  EXPECT_EQ(f->out.str(),
            "2FA: enabled=true locked=true\nBackup codes remaining: 1\n"
            "  (low — consider 'tollvane account user 2fa backup --code <new-totp>' to regenerate)\n");
  // The reply leaves out locked and the backup code count: a missing locked reads as false, and
  // with 2FA off the count line is not printed.
  svc.route("GET", "/api/user/2fa/status", FakeReply::Envelope({{"enabled", false}}));
  ASSERT_FALSE(run({"2fa"}));
  EXPECT_EQ(f->out.str(),
            "2FA: enabled=false locked=false\n2FA is off. Turn it on with 'tollvane account user 2fa enable'.\n");
  EXPECT_EQ(run({"2fa", "nope"}).message(), "unexpected positional arguments: [nope]");
  svc.route("GET", "/api/user/2fa/status", FakeReply::EnvelopeError("denied"));
  EXPECT_EQ(run({"2fa"}).message(), "2fa status: denied");

  // Without a terminal the secret and codes are shown, then the code is required.
  EXPECT_EQ(run({"2fa", "enable"}).message(), "a 6-digit TOTP code is required (--code) in non-interactive mode");
  EXPECT_EQ(f->out.str(),
            "Setting up two-factor authentication.\n\nSecret: JBSWY3DP\n\n"
            "Backup codes (save these somewhere safe — each works once):\n  b-1\n  b-2\n\n");
  // Drops the setup request of the refused run above, which was sent before the missing code was
  // noticed, so that the list checked below covers a single enable.
  sent();
  // The spaces around the code are trimmed before it is sent. Setup comes before enable because
  // the secret must exist before a code can confirm it.
  ASSERT_FALSE(run({"2fa", "enable", "--code", " 123456 "}));
  EXPECT_EQ(lastBody(), R"({"code":"123456"})");
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST /api/user/2fa/setup", "POST /api/user/2fa/enable"}));
  EXPECT_NE(f->out.str().find("Two-factor authentication is now enabled.\n"), std::string::npos);

  // On a terminal: the QR code, then the prompt.
  fresh("", true);
  // Scripted on the context made just above, so the command is called directly: going through
  // run() would swap in a context with no scripted line.
  f->prompter.lines = {std::string(" 654321 ")};
  ASSERT_FALSE(user::Run(f->ctx, {"2fa", "enable"}));
  EXPECT_NE(f->out.str().find("Scan this QR code with your authenticator app:\n\n"), std::string::npos);
  EXPECT_NE(f->out.str().find("▀"), std::string::npos) << "half-block QR";
  EXPECT_EQ(f->prompter.asked, (std::vector<std::string>{"Enter the 6-digit code from your authenticator"}));
  EXPECT_EQ(lastBody(), R"({"code":"654321"})");
  fresh("", true);
  // Even on a terminal, --no-qr suppresses the scan text and --code takes the place of the prompt,
  // for which no line is scripted here.
  ASSERT_FALSE(user::Run(f->ctx, {"2fa", "enable", "--no-qr", "--code", "1"}));
  EXPECT_EQ(f->out.str().find("Scan"), std::string::npos);
  sent();

  // The code is checked before anything is sent, and neither sub-command prompts for it; the empty
  // request list below confirms the first part.
  EXPECT_EQ(run({"2fa", "disable"}).message(), "--code is required");
  EXPECT_EQ(run({"2fa", "backup"}).message(), "--code is required");
  EXPECT_TRUE(sent().empty());
  ASSERT_FALSE(run({"2fa", "disable", "--code", "111111"}));
  EXPECT_EQ(f->out.str(), "2FA disabled.\n");
  ASSERT_FALSE(run({"2fa", "backup", "--code", "222222"}));
  EXPECT_EQ(f->out.str(),
            "Regenerated 3 backup codes — save these now, they won't be shown again:\n  n-1\n  n-2\n  n-3\n");
  EXPECT_FALSE(run({"2fa", "help"}));
  EXPECT_EQ(f->out.str(), "tollvane account user 2fa [enable|disable|backup] — see 'tollvane account user help'\n");
}

TEST_F(UserTest, PasskeyAndOAuth) {
  ASSERT_FALSE(run({"passkey"}));
  EXPECT_EQ(f->out.str(),
            "Passkey registered. Last used: 2026-01-31 00:05:00\n"
            "Register or remove passkeys in the dashboard (browser only).\n");
  // Asked for on its own, a 401 on the passkey status is an error that points to the web UI,
  // whereas info shows it as unknown and carries on.
  svc.route("GET", "/api/user/passkey", FakeReply::JSON({{"message", "cookie"}}, 401));
  EXPECT_EQ(run({"passkey"}).message(),
            "passkey status is gated on the dashboard session cookie — use the web UI for passkey management");

  ASSERT_FALSE(run({"oauth", "list"}));
  EXPECT_EQ(f->out.str(), "1 binding(s):\n  [#2] GitHub (github) — provider user id: gh-1\n");
  // A bare oauth prints the usage and still returns an error; an unknown sub-command returns the
  // error and prints nothing.
  EXPECT_EQ(run({"oauth"}).message(), "missing subcommand (try 'tollvane account user oauth help')");
  EXPECT_EQ(f->out.str(), "Usage: tollvane account user oauth {list|unbind <provider_id>}\n");
  EXPECT_EQ(run({"oauth", "drop"}).message(), "unknown 'user oauth' subcommand \"drop\"");
  EXPECT_EQ(f->out.str(), "");
  sent();
  // The count covers the words after unbind, so 1 and 2 give "got 2". The last case has a valid id
  // and fails just because there is no terminal to ask on and no -y.
  const std::vector<std::pair<app::Words, std::string>> errors = {
      {{"oauth", "unbind"}, "usage: tollvane account user oauth unbind <provider_id>"},
      {{"oauth", "unbind", "1", "2"}, "expected 1 positional argument(s), got 2"},
      {{"oauth", "unbind", "gh"}, "invalid provider id \"gh\""},
      {{"oauth", "unbind", "2"}, "refusing to unbind without confirmation; pass -y to unbind non-interactively"},
  };
  for (const auto& [w, want] : errors) EXPECT_EQ(run(w).message(), want);
  EXPECT_TRUE(sent().empty()) << "nothing reaches the service";
  fresh("", true);
  // Answering no is not a failure: the command prints Canceled., returns no error and sends no
  // DELETE.
  f->prompter.answers = {false};
  ASSERT_FALSE(user::Run(f->ctx, {"oauth", "unbind", "2"}));
  EXPECT_EQ(f->out.str(), "Canceled.\n");
  EXPECT_TRUE(sent().empty());
  ASSERT_FALSE(run({"oauth", "unbind", "--yes", "2"}));
  EXPECT_EQ(f->out.str(), "Unbound provider #2.\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"DELETE /api/user/oauth/bindings/2"}));
}

TEST_F(UserTest, Affiliate) {
  // A single word other than reset or transfer is ignored here and the current code is shown.
  ASSERT_FALSE(run({"aff", "whatever"}));
  EXPECT_EQ(f->out.str(), "Affiliate code: AFF1\n");
  ASSERT_FALSE(run({"aff", "reset"}));
  EXPECT_EQ(f->out.str(), "New affiliate code: AFF2\nAny links embedding the previous code no longer credit you.\n");
  // The count includes the word reset itself, so one extra word already makes two.
  EXPECT_EQ(run({"aff", "reset", "x"}).message(), "expected 1 positional argument(s), got 2");
  sent();
  // With no stored session, a command that looked for the session first would report not logged
  // in. Getting the argument messages instead proves that the arguments are checked earlier.
  signOut();
  const std::vector<std::pair<app::Words, std::string>> errors = {
      {{"aff", "transfer"}, "usage: tollvane account user aff transfer <amount> [-y]"},
      {{"aff", "transfer", "0"}, "invalid amount \"0\" (must be a positive integer, in gateway quota units)"},
      {{"aff", "transfer", "-5"}, "invalid amount \"-5\" (must be a positive integer, in gateway quota units)"},
      {{"aff", "transfer", "1", "2", "-y"}, "expected 1 positional argument(s), got 2"},
  };
  for (const auto& [w, want] : errors) EXPECT_EQ(run(w).message(), want) << "checked before the session";
  signIn();
  EXPECT_EQ(run({"aff", "transfer", "100"}).message(),
            "refusing to transfer without confirmation; pass -y to transfer non-interactively");
  // The rate is looked up before the confirmation, since the question quotes a dollar amount; the
  // refusal then stops the run before the transfer request.
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/status"}));
  ASSERT_FALSE(run({"aff", "transfer", "100", "-y"}));
  // 100 units / 500000 is $0.0002, which rounds to $0.00. The 1000000 units below come to $2.00.
  EXPECT_EQ(f->out.str(), "Transferred $0.00 to your main balance.\n");
  EXPECT_EQ(lastBody(), R"({"quota":100})");
  fresh("", true);
  f->prompter.answers = {true};
  ASSERT_FALSE(user::Run(f->ctx, {"aff", "transfer", "1000000"}));
  EXPECT_EQ(f->prompter.asked[0], "Transfer $2.00 (1000000 units) from affiliate rewards to your main balance? [y/N]");
  // The rate serves display only, so when its lookup fails the transfer still goes through and the
  // message falls back to quota units.
  svc.route("GET", "/api/status", FakeReply::Text("down", 500));
  ASSERT_FALSE(run({"aff", "transfer", "100", "-y"}));
  EXPECT_EQ(f->out.str(),
            "Transferred 100 quota units to your main balance (USD value unavailable — see your wallet).\n");
}

TEST_F(UserTest, ProfileAndPassword) {
  // A username of spaces is trimmed to nothing and counts as not given. The next run shows that
  // the body holds just the fields that were passed.
  EXPECT_EQ(run({"update", "--username", "  "}).message(), "nothing to update: pass --username and/or --display-name");
  ASSERT_FALSE(run({"update", "--display-name", " Ann "}));
  EXPECT_EQ(lastBody(), R"({"display_name":"Ann"})");
  EXPECT_EQ(f->out.str(), "Profile updated.\n");

  EXPECT_EQ(run({"passwd"}).message(), "password change needs an interactive terminal");
  struct Case {
    std::string oldPw, newPw, again, err;
  };
  // Emptiness is checked first, then the match, then the length. Lengths 7 and 21 sit just outside
  // the range of 8 to 20. The last password is longer than 20 bytes, as each é takes two in UTF-8,
  // yet it passes because characters are counted. Its current password is sent without the
  // surrounding spaces.
  const std::vector<Case> cases = {
      {"old", "", "", "new password cannot be empty"},
      {"old", "abcdefgh", "abcdefgX", "the two new passwords don't match"},
      {"old", "abcdefg", "abcdefg", "new password must be 8–20 characters"},
      {"old", std::string(21, 'a'), std::string(21, 'a'), "new password must be 8–20 characters"},
      {" old ", "ééééééééééééééééééé1", "ééééééééééééééééééé1", ""},
  };
  for (const auto& c : cases) {
    sent();
    fresh("", true);
    f->prompter.secrets = {c.oldPw, c.newPw, c.again};
    EXPECT_EQ(user::Run(f->ctx, {"passwd"}).message(), c.err);
    // The same three prompts are expected in every case, so the new password is judged after all
    // the answers are in, even when it is empty.
    EXPECT_EQ(f->prompter.asked,
              (std::vector<std::string>{"Current password: (hidden)", "New password (8–20 chars): (hidden)",
                                        "Confirm new password: (hidden)"}));
    if (c.err.empty()) {
      EXPECT_EQ(lastBody(), R"({"password":"ééééééééééééééééééé1","original_password":"old"})");
      EXPECT_EQ(f->out.str(), "Password changed.\n");
    } else {
      EXPECT_TRUE(sent().empty());
    }
  }
}

TEST_F(UserTest, NotificationSetting) {
  ASSERT_FALSE(run({"setting"}));
  EXPECT_EQ(f->out.str(), "Notification channel: webhook\n  threshold    2.50\n  webhook      https://h/k\n");
  // The channel name is matched with its case, and it is checked before the threshold.
  EXPECT_EQ(run({"setting", "--type", "Email", "--threshold", "1"}).message(),
            "invalid --type \"Email\" (use email | webhook | bark | gotify)");
  // Leaving out --threshold gives the same error as a value that is not positive.
  EXPECT_EQ(run({"setting", "--type", "email"}).message(), "--threshold must be > 0");
  sent();
  // Each option given as - takes one line of standard input: the first goes to the webhook secret,
  // the second to the gotify token. The line ending, including a carriage return, is removed,
  // while the space inside the secret stays.
  ASSERT_FALSE(run({"setting", "--type", "webhook", "--threshold", "3", "--webhook-url", " https://h ",
                    "--webhook-secret", "-", "--gotify-token", "-"},
                   "s3cret value\r\ngt-1\n"));
  EXPECT_EQ(f->out.str(), "Notification settings saved.\n");
  // The priority of 5 is a default, as no option sets it, and it is sent even though the channel
  // is webhook.
  EXPECT_EQ(lastBody(), R"({"notify_type":"webhook","quota_warning_threshold":3,"webhook_url":"https://h",)"
                        R"("webhook_secret":"s3cret value","gotify_token":"gt-1","gotify_priority":5})");
  // With empty input the - option is an error, so a secret is never saved blank by accident.
  EXPECT_EQ(run({"setting", "--type", "webhook", "--threshold", "3", "--webhook-secret", "-"}).message(),
            "read --webhook-secret from stdin: no value given");
  ASSERT_FALSE(run({"setting", "test"}));
  EXPECT_EQ(f->out.str(), "Test notification sent — check your channel.\n");
  svc.route("GET", "/api/user/self", FakeReply::Envelope({{"id", 7}, {"setting", ""}}));
  ASSERT_FALSE(run({"setting"}));
  EXPECT_EQ(f->out.str(),
            "No notification channel configured. Set one with 'tollvane account user setting --type <ch> ...'.\n");
}

TEST_F(UserTest, DispatchAndSession) {
  EXPECT_EQ(run({}).message(), "missing subcommand (try 'tollvane account user help')");
  // rfind with position 0 matches at the start alone, so this checks that the help text opens the
  // output.
  EXPECT_EQ(f->out.str().rfind("tollvane account user — profile and security\n", 0), 0u);
  EXPECT_EQ(run({"bogus"}).message(), "unknown 'user' subcommand \"bogus\"");
  // A stored session that the service rejects and a missing session give different messages;
  // signOut() below produces the second.
  svc.route("GET", "/api/user/self", FakeReply::JSON({{"message", "gone"}}, 401));
  EXPECT_EQ(run({"info"}).message(), "your session expired — run 'tollvane auth login' again");
  signOut();
  EXPECT_EQ(run({"info"}).message(), "not logged in — run 'tollvane auth login' first");
}

}  // namespace
}  // namespace tollvane::cmd::user
