// The machine-readable auth commands through the entry: exact records on
// standard output, the marker lines on standard error and the exit statuses.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/context.h"
#include "base/flags.h"
#include "base/fs.h"
#include "cli/cmd/auth/format_scan.h"
#include "cli/cmd/auth/login.h"
#include "cli/cmd/auth/machine_error.h"
#include "cli/wiring/entry.h"
#include "sdk/api/client.h"
#include "sdk/config/config.h"
#include "temp_env.h"
#include "tests/support/fake_service.h"

namespace tollvane::cmd {
namespace {

using testing_env::Outcome;

// Runs whole command lines through the program's entry and compares exit status, standard output
// and standard error with exact text, since another program reads these records. A test usually
// puts a credential record into a temporary config store first; the command reads it, and the test
// checks what is printed and sometimes what was written back. AuthServiceTest adds a fake HTTP
// service, which a command reaches only because the stored APIBase is the fake's url(). The last
// tests call the error helpers directly, with no store or command.
class AuthMachineTest : public testing_env::TempConfigEnv {
 protected:
  Outcome run(const app::Words& args) { return runEntry(args); }
  // Save returns an error that tests false on success. A fatal assertion returns from the function
  // it stands in, so this helper has to return void.
  void signIn(config::Credentials c) { ASSERT_FALSE(store().Save(c)); }
};

// Being signed out is a normal answer for status and logout, which both end with 0. For credential
// it is a failure, because there is no key to hand out.
TEST_F(AuthMachineTest, SignedOutRecordsAndMarkers) {
  Outcome s = run({"auth", "status", "--format=json"});
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.out, "{\"version\":1,\"signed_in\":false}\n");
  EXPECT_EQ(s.err, "");

  Outcome c = run({"auth", "credential"});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "Error: TOLLVANE_CREDENTIAL_ERROR:not_logged_in: not logged in\n");

  Outcome l = run({"auth", "logout"});
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.out, "Logged out.\n");
}

// What failed on this computer is named after the code, so that the desktop
// app does not tell it as the service's failure.
TEST_F(AuthMachineTest, LocalFailuresNameTheirCause) {
  auto path = store().credentialsPath();
  ASSERT_TRUE(path.ok());
  // Nothing has been saved yet in this test, so the directory may not exist and the stream below
  // would fail to open.
  std::filesystem::create_directories(path->parent_path());
  // The stream is a temporary, closed at the end of this statement, so the broken text is on disk
  // before the first command reads it. The file exists but does not parse, which must give an
  // error and not the signed-out record.
  std::ofstream(*path) << "{\"api_base\": \"https://api.example.com\", ";  // cut short
  for (const app::Words& words : {app::Words{"auth", "status", "--format=json"},
                                  app::Words{"auth", "status", "--format=json", "--include-balance"},
                                  app::Words{"auth", "overview", "--format=json"}}) {
    Outcome r = run(words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: TOLLVANE_STATUS_ERROR:unavailable:credentials_unreadable\n")
        << ::testing::PrintToString(words);
  }
  struct Case {
    base::Error err;
    std::string cause;
  };
  // The first two causes sit under a wrapping message, so the cause has to be found through the
  // error chain and not from the outer text. An error that fits no known kind falls back to
  // "other".
  const std::vector<Case> cases = {
      {base::wrap(base::Error(base::ErrLockTimeout), "lock credential cache"), "credentials_locked"},
      {base::wrap(base::Error(base::ErrDeadlineExceeded), "fetch user"), "timeout"},
      {api::makeAPIError(503, "{\"message\":\"down\"}", "down"), "service_error"},
      {api::makeEnvelopeError("maintenance"), "service_error"},
      {base::Error::New("write status record"), "other"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(machineFailureCause(c.err), c.cause) << c.err.message();
    // The cause is added as a third part: the 503 case gives
    // "TOLLVANE_STATUS_ERROR:unavailable:service_error".
    EXPECT_EQ(statusMachineError("unavailable", c.err).message(), "TOLLVANE_STATUS_ERROR:unavailable:" + c.cause);
  }
  // Only "unavailable" names a cause; the other codes stay as they were.
  EXPECT_EQ(statusMachineError("invalid_credentials", cases[2].err).message(),
            "TOLLVANE_STATUS_ERROR:invalid_credentials");
}

TEST_F(AuthMachineTest, RefusedCommandLinesNeverTouchTheLockOrPrintUsage) {
  struct Case {
    app::Words args;
    std::string err;
  };
  // A machine format picks the marker even when another word on the line is wrong, while
  // --include-balance alone gets a plain sentence. --no-qr=false is refused too, so giving the
  // flag counts, not its value. Status does not accept "JSON" in capitals. Credential quotes a bad
  // format just as typed, spaces included.
  const std::vector<Case> cases = {
      {{"auth", "status", "--format=json", "extra"}, "Error: TOLLVANE_STATUS_ERROR:invalid_request\n"},
      {{"auth", "status", "-format", "json", "--bogus"}, "Error: TOLLVANE_STATUS_ERROR:invalid_request\n"},
      {{"auth", "status", "--format=JSON"}, "Error: TOLLVANE_STATUS_ERROR:invalid_request\n"},
      {{"auth", "status", "--include-balance"}, "Error: --include-balance requires --format=json\n"},
      {{"auth", "login", "--format=json-lines", "--no-qr=false"}, "Error: TOLLVANE_LOGIN_ERROR:invalid_request\n"},
      {{"auth", "login", "--format", "json-lines", "--no-browser"}, "Error: TOLLVANE_LOGIN_ERROR:invalid_request\n"},
      {{"auth", "login", "--format=xml"}, "Error: TOLLVANE_LOGIN_ERROR:invalid_request\n"},
      {{"auth", "credential", "--format", " Yaml "},
       "Error: TOLLVANE_CREDENTIAL_ERROR:invalid_request: unsupported format \" Yaml \"\n"},
      {{"auth", "credential", "--format=token", "--include-models"},
       "Error: TOLLVANE_CREDENTIAL_ERROR:invalid_request: token format cannot include models\n"},
      {{"auth", "credential", "word"},
       "Error: TOLLVANE_CREDENTIAL_ERROR:invalid_request: unexpected positional arguments\n"},
      {{"auth", "logout", "now"}, "Error: usage: tollvane auth logout\n"},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    // The last word of the command line labels a failure, because all the cases run through the
    // same assertions.
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
  // One check after the loop covers every case: if any refused line had left a lock file behind,
  // it would still be here.
  EXPECT_FALSE(std::filesystem::exists(configDir_ / "credentials.lock"));
}

TEST_F(AuthMachineTest, HelpRequestsEndWithStatusZero) {
  // The help signal stays reachable through the credential marker.
  for (const app::Words& w :
       {app::Words{"auth", "credential", "--help"}, app::Words{"auth", "login", "--format=json-lines", "-h"},
        app::Words{"auth", "status", "-h", "--format", "json"}}) {
    Outcome r = run(w);
    // The subcommand name, w[1], tells which of the three lines failed.
    EXPECT_EQ(r.status, 0) << w[1];
    EXPECT_EQ(r.out, "") << w[1];
    EXPECT_EQ(r.err, "") << w[1];
  }
  // The entry shows only a status and text, so Login is called directly to look at the error
  // itself. Its message is the ordinary invalid_request marker, and only the ErrHelp kept
  // underneath tells a help request from a bad command line.
  testing_env::FakeContext f{home_};
  base::Error e = Login(f.ctx, {"--format=json-lines", "-h"});
  EXPECT_EQ(e.message(), "TOLLVANE_LOGIN_ERROR:invalid_request");
  EXPECT_TRUE(base::is(e, base::ErrHelp));
}

// No fake service is started here, so the expected record comes from the stored fields alone.
TEST_F(AuthMachineTest, StatusRecordOfAStoredSession) {
  config::Credentials c;
  // The record prints this address without its final slash.
  c.APIBase = "http://127.0.0.1:9/";
  c.AccessToken = "t";
  c.UserID = 7;
  c.Username = " a<b\x1b[31m ";
  c.AvatarURL = "https://x/a.png?a=1&b=2";
  // Unix seconds become UTC text: 1738324800 is noon on 31 January 2025.
  c.RelayKeyExpiresAt = 1738324800;
  signIn(c);
  Outcome r = run({"auth", "status", "--format", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"version\":1,\"signed_in\":true,\"user_id\":7,\"username\":\"a\\u003cb\","
            "\"avatar_url\":\"https://x/a.png?a=1\\u0026b=2\",\"api_base\":\"http://127.0.0.1:9\","
            "\"expires_at\":\"2025-01-31T12:00:00Z\"}\n");
}

// Adds a service whose quota_per_unit is 500000, the divisor that turns the raw quotas in these
// tests into dollars.
class AuthServiceTest : public AuthMachineTest {
 protected:
  testsupport::FakeService svc;
  void SetUp() override {
    // The base setup has to be called by hand, because this override hides it and the store is
    // used by every test below.
    AuthMachineTest::SetUp();
    svc.route("GET", "/api/status",
              testsupport::FakeReply::Envelope({{"quota_per_unit", 500000}, {"quota_for_inviter", 0}}));
  }
};

// An account session has an access token and a user id but no relay key; its balance comes from
// /api/user/self. The quota 1250000 divided by 500000 gives the 2.5 in the record.
TEST_F(AuthServiceTest, BalanceOfAnAccountSessionAndAvatarRefresh) {
  svc.route("GET", "/api/user/self",
            testsupport::FakeReply::Envelope(
                {{"id", 7}, {"username", "ann"}, {"quota", 1250000}, {"avatar_url", "https://img/new.png"}}));
  config::Credentials c;
  c.APIBase = svc.url();
  c.AccessToken = "acc";
  c.UserID = 7;
  c.Username = "ann";
  c.AvatarURL = "https://img/old.png";
  signIn(c);
  Outcome r = run({"auth", "status", "--format=json", "--include-balance"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"version\":1,\"signed_in\":true,\"user_id\":7,\"username\":\"ann\",\"avatar_url\":\"https://"
            "img/new.png\",\"api_base\":\"" +
                svc.url() + "\",\"balance_usd\":2.5}\n");
  // The store is read again here, which shows that the new avatar address was saved and not just
  // printed.
  EXPECT_EQ(store().Load()->AvatarURL, "https://img/new.png");
  auto self = svc.requests("GET", "/api/user/self");
  // Stops the test unless there is exactly one request, so that self[0] below is valid.
  ASSERT_EQ(self.size(), 1u);
  EXPECT_EQ(self[0].header("Authorization"), "Bearer acc");
}

// This session has no user id, so the record leaves out user_id and username, even though the
// usage reply carries a name. The wallet quota 250000 divided by 500000 gives 0.5.
TEST_F(AuthServiceTest, BalanceOfARelayKeySessionComesFromTheUsageSummary) {
  svc.route(
      "GET", "/api/usage/account",
      testsupport::FakeReply::Envelope({{"username", "x"}, {"wallet", {{"quota", 250000}, {"currency", "USD"}}}}));
  config::Credentials c;
  c.APIBase = svc.url();
  c.AccessToken = c.RelayKey = "sk-oauth";
  c.RefreshToken = "r";
  c.OAuthClientID = "tollvane-cli";
  // This is the start of the year 2100, so the key is not due for a refresh during the test.
  c.RelayKeyExpiresAt = 4102444800;
  signIn(c);
  Outcome r = run({"auth", "status", "--format=json", "--include-balance"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"version\":1,\"signed_in\":true,\"api_base\":\"" + svc.url() +
                       "\",\"expires_at\":\"2100-01-01T00:00:00Z\",\"balance_usd\":0.5}\n");
  auto calls = svc.requests("GET", "/api/usage/account");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].header("Authorization"), "Bearer sk-oauth");
  // The account endpoint must not be asked at all for this kind of session.
  EXPECT_EQ(svc.count("GET", "/api/user/self"), 0u);
}

TEST_F(AuthServiceTest, RejectedSessionIsInvalidCredentials) {
  struct Case {
    testsupport::FakeReply reply;
    std::string code;
  };
  // A 401 or a message that calls the access token invalid means the session is rejected. "access
  // token expired" does not match that wording and counts as a service failure, like the 503.
  const std::vector<Case> cases = {
      {testsupport::FakeReply::JSON({{"message", "nope"}}, 401), "invalid_credentials"},
      {testsupport::FakeReply::EnvelopeError("Invalid_Access-Token"), "invalid_credentials"},
      {testsupport::FakeReply::EnvelopeError("access token expired"), "unavailable:service_error"},
      {testsupport::FakeReply::JSON({{"message", "down"}}, 503), "unavailable:service_error"},
  };
  config::Credentials c;
  c.APIBase = svc.url();
  c.AccessToken = "acc";
  c.UserID = 7;
  // Signed in once for all cases, so a rejected run must leave the stored session in place. Were
  // it deleted, the next run would report signed_in false with status 0.
  signIn(c);
  for (const auto& k : cases) {
    // Setting the same method and path again replaces the reply of the previous case.
    svc.route("GET", "/api/user/self", k.reply);
    Outcome r = run({"auth", "status", "--format=json", "--include-balance"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: TOLLVANE_STATUS_ERROR:" + k.code + "\n") << k.reply.body;
  }
}

TEST_F(AuthServiceTest, CredentialRecordTokenAndModels) {
  config::Credentials c;
  // Both extra slashes must go before "/v1" is added, or the base_url in the record would not
  // match.
  c.APIBase = svc.url() + "//";
  c.AccessToken = "acc";
  c.UserID = 7;
  c.RelayKey = "sk-cached";
  c.RelayKeyTokenID = 3;
  c.RelayKeySystemChecked = true;
  signIn(c);
  // The models are given out of order and the record lists them by id: alpha, mid, zeta. A missing
  // supported_endpoint_types is written as an empty list, while owned_by and
  // chat_completions_bridge appear only for the models that have them.
  svc.setModels({{{"id", "zeta"}, {"owned_by", "z"}, {"supported_endpoint_types", {"openai"}}},
                 {{"id", "alpha"}, {"chat_completions_bridge", true}},
                 {{"id", "mid"}, {"supported_endpoint_types", nlohmann::json::array()}}});

  Outcome tok = run({"auth", "credential", "--format=token"});
  EXPECT_EQ(tok.status, 0) << tok.err;
  EXPECT_EQ(tok.out, "sk-cached\n");

  Outcome rec = run({"auth", "credential", "--include-models"});
  EXPECT_EQ(rec.status, 0) << rec.err;
  EXPECT_EQ(rec.out, "{\"version\":1,\"base_url\":\"" + svc.url() +
                         "/v1\",\"api_key\":\"sk-cached\",\"models\":[{\"id\":\"alpha\",\"supported_endpoint_types\":"
                         "[],\"chat_completions_bridge\":true},{\"id\":\"mid\",\"supported_endpoint_types\":[]},"
                         "{\"id\":\"zeta\",\"owned_by\":\"z\","
                         "\"supported_endpoint_types\":[\"openai\"]}]}\n");
  // Only the last call is checked, so the test does not fix how many times the list is fetched.
  auto calls = svc.requests("GET", "/v1/models");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().header("Authorization"), "Bearer sk-cached");
}

TEST_F(AuthServiceTest, CredentialInvalidate) {
  // An account session forgets its cached key and looks it up again.
  config::Credentials c;
  c.APIBase = svc.url();
  c.AccessToken = "acc";
  c.UserID = 7;
  // The cached key must not come back after --invalidate; the key from the account's token list
  // takes its place in the output and in the store.
  c.RelayKey = "sk-rejected";
  c.RelayKeyTokenID = 1;
  c.RelayKeySystemChecked = true;
  signIn(c);
  svc.setTokens({{{"id", 5}, {"status", 1}, {"name", "default"}, {"key", "sk-fresh"}}});
  // Credential trims the format and ignores its case, so "TOKEN " means token.
  Outcome r = run({"auth", "credential", "--invalidate", "--format=TOKEN "});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "sk-fresh\n");
  EXPECT_EQ(store().Load()->RelayKey, "sk-fresh");

  // An OAuth session refreshes its key.
  config::Credentials o;
  o.APIBase = svc.url();
  o.AccessToken = o.RelayKey = "sk-oauth-access-1";
  o.RefreshToken = "refresh-1";
  o.OAuthClientID = "tollvane-cli";
  o.RelayKeyExpiresAt = 4102444800;
  // Replaces the account session saved above, so the next run sees only the OAuth one.
  signIn(o);
  r = run({"auth", "credential", "--invalidate"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The new expiry is not known in advance, so the expected text is built from the store after the
  // run. This also checks that the printed and saved times agree.
  EXPECT_EQ(r.out, "{\"version\":1,\"base_url\":\"" + svc.url() +
                       "/v1\",\"api_key\":\"sk-oauth-access-2\",\"expires_at\":\"" +
                       unixToRFC3339(store().Load()->RelayKeyExpiresAt) + "\"}\n");

  // No enabled key on the account.
  signIn(c);
  svc.setTokens({});
  r = run({"auth", "credential", "--invalidate"});
  EXPECT_EQ(r.status, 1);
  // Finding the text at position 0 makes this a prefix check, which leaves the explanation after
  // the code free to change.
  EXPECT_EQ(r.err.rfind("Error: TOLLVANE_CREDENTIAL_ERROR:no_relay_key: ", 0), 0u) << r.err;
}

TEST(AuthMachineErrors, LegacyUnauthorizedMessages) {
  struct Case {
    std::string message;
    bool unauthorized;
  };
  // A match needs "access token", in any case and joined by a space, "_", "-" or ".", together
  // with a word for invalid in one of several languages. "expired" is not such a word, and
  // "invalid token" lacks "access".
  for (const Case& c : std::vector<Case>{{"invalid access token", true},
                                         {"ACCESS_TOKEN-INVALID", true},
                                         {"access.token no válido", true},
                                         {"access token 无效", true},
                                         {"access token expired", false},
                                         {"invalid token", false}}) {
    EXPECT_EQ(isLegacyAccountUnauthorized(api::makeEnvelopeError(c.message)), c.unauthorized) << c.message;
  }
  // The same words in a plain local error do not count; the error has to come from a service
  // envelope.
  EXPECT_FALSE(isLegacyAccountUnauthorized(base::Error::New("invalid access token")));
}

TEST(AuthMachineErrors, MarkersKeepTheirCause) {
  base::Error e = loginMachineError("invalid_request", base::ErrHelp);
  EXPECT_EQ(e.message(), "TOLLVANE_LOGIN_ERROR:invalid_request");
  EXPECT_TRUE(base::is(e, base::ErrHelp));
  EXPECT_EQ(machineErrorCode(e, kLoginMarker), "invalid_request");
  // A code is read back only with the marker it was made with; another marker gives an empty
  // string.
  EXPECT_EQ(machineErrorCode(e, kStatusMarker), "");
  // Unlike the login marker, the credential marker also appends the text of its cause.
  EXPECT_EQ(credentialError("unavailable", base::Error::New("boom")).message(),
            "TOLLVANE_CREDENTIAL_ERROR:unavailable: boom");
}

}  // namespace
}  // namespace tollvane::cmd
