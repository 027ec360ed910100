// Sign-in against the fake service, in-process: the machine event lines, the
// saved session of both kinds, the human output, cancellation, the region
// question, the link helpers and the key watcher.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "cli/cmd/auth/key_watcher.h"
#include "cli/cmd/auth/login.h"
#include "cli/cmd/auth/machine_error.h"
#include "cli/internal/cliprompt/interactive.h"
#include "sdk/api/client.h"
#include "temp_env.h"
#include "tests/support/fake_service.h"
#include "tests/support/wait_until.h"

namespace tollvane::cmd {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

// Drives the sign-in command in-process with a fake context (clock, prompter, browser opener,
// streams) against a fake service, and checks what is printed, what is saved and which requests
// were made. The machine format writes one JSON record per line and fails with a coded error; the
// human format prints text and may open a browser. Both try the legacy device flow first and turn
// to OAuth when that is not available. Tests set up the service's flow before they call login, and
// read the result from the output, the store and the recorded requests. The link helpers and the
// key reader are tested alone at the end.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class LoginTest : public testing_env::TempConfigEnv {
 protected:
  FakeService svc;
  // Must stay above the three references below: members are initialised in order of declaration,
  // and those bind to parts of f.
  testing_env::FakeContext f{home_};
  std::ostringstream& out = f.out;
  std::ostringstream& err = f.err;
  std::vector<std::string>& opened = f.opener.opened;

  // The base set-up runs first; the routes then give the account a profile and one token whose key
  // the sign-in can cache.
  void SetUp() override {
    TempConfigEnv::SetUp();
    svc.route(
        "GET", "/api/user/self",
        FakeReply::Envelope({{"id", 42}, {"username", "alice"}, {"role", 10}, {"avatar_url", "https://i/a.png"}}));
    svc.setTokens({{{"id", 7}, {"status", 1}, {"name", "default"}, {"key", "sk-relay-7"}}});
  }
  base::Error login(const std::vector<std::string>& args) { return Login(f.ctx, args); }
  // The next poll wait ends the sign-in as a cancel would.
  void cancelAtFirstWait() {
    // The fake clock calls this in place of sleeping, so the cancel arrives at a fixed point and
    // no real time passes.
    f.clock.onSleep = [](const base::Context&) { return base::Error(base::ErrCanceled); };
  }
  // Splits everything printed so far into lines. A final newline adds no empty entry, so the size
  // is the number of records.
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
};

TEST_F(LoginTest, MachineLegacySignInSavesSessionAndCachesRelayKey) {
  // The spaces and the trailing slash around the address are deliberate: the file below must hold
  // the bare svc.url().
  base::Error e = login({"--format=json-lines", "--api-base", " " + svc.url() + "/ "});
  ASSERT_FALSE(e) << e.message();
  EXPECT_EQ(
      lines(),
      (std::vector<std::string>{
          R"({"version":1,"type":"verification","verification_uri":"https://app.tollvane.ai/device","user_code":"ABCD-EFGH"})",
          R"({"version":1,"type":"authorized","username":"alice"})"}));
  const auto path = configDir_ / "credentials.json";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: the owner alone may read and
  // write the session.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Compares the whole file, so the order of the keys, the two-space indent and the lack of a
  // final newline are all fixed. The relay key and its id 7 come from the token set in SetUp.
  EXPECT_EQ(readAll(path), "{\n  \"api_base\": \"" + svc.url() +
                               "\",\n  \"access_token\": \"access-token-1\",\n  \"relay_key\": \"sk-relay-7\",\n"
                               "  \"relay_key_token_id\": 7,\n  \"relay_key_system_checked\": true,\n"
                               "  \"user_id\": 42,\n  \"username\": \"alice\",\n  \"role\": 10,\n"
                               "  \"avatar_url\": \"https://i/a.png\"\n}");
  auto self = svc.requests("GET", "/api/user/self");
  ASSERT_EQ(self.size(), 1u);
  // The profile is asked for with the token just received, not with an older session.
  EXPECT_EQ(self[0].header("Authorization"), "Bearer access-token-1");
}

TEST_F(LoginTest, MachineOAuthSignInAfterLegacy404) {
  FakeService::DeviceFlow d;
  // With the legacy start gone, the sign-in has to move on to the OAuth device flow by itself.
  d.legacyAvailable = false;
  svc.setDeviceFlow(d);
  // Flags are also accepted with a single dash, with the value after a space or after an equals
  // sign.
  base::Error e = login({"-format", "json-lines", "-api-base=" + svc.url()});
  ASSERT_FALSE(e) << e.message();
  // The OAuth link already contains the code, and the authorized record has no username because no
  // profile was read.
  EXPECT_EQ(
      lines(),
      (std::vector<std::string>{
          R"({"version":1,"type":"verification","verification_uri":"https://app.tollvane.ai/oauth/device?user_code=WXYZ-1234","user_code":"WXYZ-1234"})",
          R"({"version":1,"type":"authorized"})"}));
  auto c = store().Load();
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->AccessToken, "sk-oauth-access-1");
  // In this flow the access token serves as the relay key too, so no token lookup is needed to
  // fill it.
  EXPECT_EQ(c->RelayKey, "sk-oauth-access-1");
  EXPECT_EQ(c->RefreshToken, "refresh-1");
  EXPECT_EQ(c->OAuthClientID, "tollvane-cli");
  // The exact expiry depends on the clock, so the test asks only that one was stored.
  EXPECT_GT(c->RelayKeyExpiresAt, 0);
  EXPECT_EQ(c->UserID, 0);
  // Goes with the user id of 0 above: the OAuth sign-in does not ask for the legacy profile.
  EXPECT_EQ(svc.count("GET", "/api/user/self"), 0u);
}

TEST_F(LoginTest, MachineFailures) {
  using Flow = FakeService::DeviceFlow;
  struct Case {
    std::string name;
    std::function<void(Flow&)> flow;            // the service's own device flow
    std::function<void(FakeService&)> service;  // anything else, or nothing
    // All the records expected on stdout, in order; a failure after the link was shown has the
    // verification record before it.
    std::vector<std::string> lines;
    std::string code;
  };
  const std::string verification =
      R"({"version":1,"type":"verification","verification_uri":"https://app.tollvane.ai/device","user_code":"ABCD-EFGH"})";
  const std::string invalid = R"({"version":1,"type":"failed","error_code":"invalid_response"})";
  const std::string unavailable = R"({"version":1,"type":"failed","error_code":"unavailable"})";
  // A link with a control byte or a scheme other than http is refused before it is shown, so those
  // cases expect the failed record alone. A token of two spaces counts as no token: the link was
  // shown by then, and the answer is still invalid_response.
  const std::vector<Case> cases = {
      {"bad uri", [](Flow& d) { d.verificationURI = "https://x/\x01y"; }, nullptr, {invalid}, "invalid_response"},
      {"non-http uri",
       [](Flow& d) { d.verificationURI = "javascript:alert(1)"; },
       nullptr,
       {invalid},
       "invalid_response"},
      {"denied",
       [](Flow& d) {
         // Two answers make the sign-in poll again after "pending" before it meets the refusal.
         d.pollStatuses = {"pending", "denied"};
       },
       nullptr,
       {verification, R"({"version":1,"type":"failed","error_code":"denied"})"},
       "denied"},
      {"expired",
       [](Flow& d) { d.pollStatuses = {"expired"}; },
       nullptr,
       {verification, R"({"version":1,"type":"failed","error_code":"expired"})"},
       "expired"},
      {"authorized without a token",
       [](Flow& d) { d.accessToken = "  "; },
       nullptr,
       {verification, invalid},
       "invalid_response"},
      {"start refused",
       nullptr,
       [](FakeService& s) { s.route("POST", "/api/cli/device-auth-start", FakeReply::Text("boom", 500)); },
       {unavailable},
       "unavailable"},
      {"no flow at all",
       [](Flow& d) { d.legacyAvailable = false; },
       [](FakeService& s) {
         // The legacy flow is off in this case as well, so switching OAuth off leaves nothing to
         // fall back on.
         FakeService::OAuth2Flow o;
         o.available = false;
         s.setOAuth2Flow(o);
       },
       {unavailable},
       "unavailable"},
  };
  for (const auto& c : cases) {
    // A new service for each case keeps one case's flow and routes out of the next.
    FakeService s;
    Flow d;
    if (c.flow) c.flow(d);
    s.setDeviceFlow(d);
    if (c.service) c.service(s);
    // The context is shared by all cases and lines() reads the whole buffer, so the records of the
    // case before must go first.
    out.str("");
    base::Error e = login({"--format=json-lines", "--api-base=" + s.url()});
    EXPECT_EQ(e.message(), "TOLLVANE_LOGIN_ERROR:" + c.code) << c.name;
    EXPECT_EQ(lines(), c.lines) << c.name;
    // The folder is shared too: a file saved by one failing case would show up here.
    EXPECT_FALSE(std::filesystem::exists(configDir_ / "credentials.json")) << c.name;
  }
}

TEST_F(LoginTest, MachineNoFlowReportsTheLegacyAnswer) {
  FakeService::DeviceFlow d;
  d.legacyAvailable = false;
  svc.setDeviceFlow(d);
  FakeService::OAuth2Flow o;
  o.available = false;
  svc.setOAuth2Flow(o);
  base::Error e = login({"--format=json-lines", "--api-base=" + svc.url()});
  // The coded machine error still carries the service's error inside, so a caller can get at the
  // HTTP status.
  const auto* apiErr = base::as<api::APIError>(e);
  ASSERT_NE(apiErr, nullptr) << e.message();
  EXPECT_EQ(apiErr->StatusCode, 404);
  // OAuth was tried once before the sign-in gave up.
  EXPECT_EQ(svc.count("POST", "/api/oauth2/device"), 1u);
}

TEST_F(LoginTest, MachineCancelledWait) {
  FakeService::DeviceFlow d;
  // Approval does not come, so the sign-in has to wait, and that wait is where the cancel strikes.
  d.pollStatuses = {"pending"};
  svc.setDeviceFlow(d);
  cancelAtFirstWait();
  base::Error err = login({"--format=json-lines", "--api-base=" + svc.url()});
  EXPECT_EQ(err.message(), "TOLLVANE_LOGIN_ERROR:cancelled");
  // Stops the test here if a record is missing, because the next line indexes the second one.
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[1], R"({"version":1,"type":"failed","error_code":"cancelled"})");
}

TEST_F(LoginTest, HumanSignInShowsLinkQRAndOpensBrowser) {
  base::Error e = login({"--api-base", svc.url()});
  ASSERT_FALSE(e) << e.message();
  const std::string o = out.str();
  // Here the code is added to the link as a query parameter, while the machine record gives the
  // plain link and the code apart.
  const std::string link = "https://app.tollvane.ai/device?code=ABCD-EFGH";
  EXPECT_EQ(o.rfind("\nScan this QR with your phone (or any device already signed in to Tollvane):\n\n", 0), 0u) << o;
  // Light modules are printed as full blocks, so a run of four stands for part of the border
  // around the QR code.
  EXPECT_NE(o.find("\u2588\u2588\u2588\u2588"), std::string::npos) << "a quiet zone of light modules";
  EXPECT_NE(o.find("\nOr visit this URL manually (code is baked into the link):\n\n    " + link + "\n\n"),
            std::string::npos);
  EXPECT_NE(o.find("If the page doesn't pre-fill, enter the code: ABCD-EFGH\n\n"), std::string::npos);
  EXPECT_NE(o.find("Browser opened. Approve there (or finish on your phone); this will finish on its own.\n\n"
                   "Waiting for authorization... (Ctrl+C to cancel)\n"),
            std::string::npos);
  EXPECT_NE(o.find("\nLogged in as alice. Credentials saved to " + configDir_.string() + "/credentials.json\n"),
            std::string::npos);
  // The last line is 59 characters long with its newline. The number has to change with the text,
  // and output shorter than that would make substr throw.
  EXPECT_EQ(o.substr(o.size() - 59), "Next: try 'tollvane auth status' or 'tollvane use claude'.\n");
  // The browser gets the link with the code in it, and it is opened exactly once.
  EXPECT_EQ(opened, std::vector<std::string>{link});
  EXPECT_EQ(store().Load()->RelayKey, "sk-relay-7");
}

TEST_F(LoginTest, HumanAccountWithoutRelayKeyGetsTheNote) {
  // An account with no tokens can sign in, but there is no key to cache.
  svc.setTokens({});
  ASSERT_FALSE(login({"--api-base", svc.url(), "--no-qr", "--no-browser"}));
  const std::string o = out.str();
  EXPECT_NE(o.find("credentials.json\n\nNote: your account has no relay API key yet. `tollvane use` needs one\n"
                   "(it's separate from this login token). Create an API key in the\n"
                   "Tollvane dashboard, then `tollvane use` or `tollvane auth status` will auto-fetch it (no re-login "
                   "needed).\nNext: try 'tollvane auth status' or 'tollvane use claude'.\n"),
            std::string::npos)
      << o;
  // The missing key is a note on stdout, not a warning: the sign-in itself did what was asked.
  EXPECT_EQ(err.str(), "");
}

TEST_F(LoginTest, HumanUndisplayableLinkHasNoQRNoBrowser) {
  FakeService::DeviceFlow d;
  // Neither http nor https, so the link is printed as text for the user to judge, but not drawn as
  // a QR code or handed to the browser.
  d.verificationURI = "ftp://app.tollvane.ai/device";
  svc.setDeviceFlow(d);
  f.ctx.stdinConsole = true;
  f.ctx.stdinFd = -1;  // no console to switch: the watcher does not start
  ASSERT_FALSE(login({"--api-base", svc.url()}));
  const std::string o = out.str();
  // The heading differs from the usual one because there is no QR code to speak of.
  EXPECT_EQ(o.rfind("\nTo authorize this device, visit (code is baked into the link):\n\n    "
                    "ftp://app.tollvane.ai/device?code=ABCD-EFGH\n\n",
                    0),
            0u)
      << o;
  EXPECT_NE(o.find("\nWaiting for authorization... (Ctrl+C to cancel)\n"), std::string::npos);
  EXPECT_TRUE(opened.empty());
}

TEST_F(LoginTest, HumanOAuthNamesTheProductAndCancelPrintsLine) {
  FakeService::DeviceFlow d;
  d.legacyAvailable = false;
  svc.setDeviceFlow(d);
  // Both extras are off, so the output checked below is only the plain text of the OAuth sign-in.
  ASSERT_FALSE(login({"--api-base", svc.url(), "--no-qr", "--no-browser"}));
  // This flow yields no username, so the product's name stands in for it.
  EXPECT_NE(out.str().find("\nLogged in as Tollvane. Credentials saved to "), std::string::npos);
  // The access token doubles as the relay key, so there is no missing key to mention.
  EXPECT_EQ(out.str().find("Note:"), std::string::npos);
  EXPECT_EQ(out.str().find("Scan this QR"), std::string::npos);

  // The first sign-in left a session behind. Without this delete, the last check could not tell
  // whether the cancelled run saved one.
  ASSERT_FALSE(store().Delete());
  FakeService::OAuth2Flow o;
  // The OAuth answer for "not approved yet", which sends the sign-in into the wait that is
  // cancelled.
  o.pollErrors = {"authorization_pending"};
  svc.setOAuth2Flow(o);
  out.str("");
  cancelAtFirstWait();
  // At a terminal a cancel is no error: the command says so and succeeds. The machine format
  // returns a coded error for the same event.
  ASSERT_FALSE(login({"--api-base", svc.url(), "--no-browser"}));
  EXPECT_EQ(lines().back(), "Login cancelled.");
  EXPECT_FALSE(std::filesystem::exists(configDir_ / "credentials.json"));
}

TEST_F(LoginTest, HumanErrorsOfThePoll) {
  struct Case {
    std::string status, message;
  };
  for (const Case& c :
       std::vector<Case>{{"expired", "the code timed out before you authorized — run 'tollvane auth login' again"},
                         {"denied", "authorization was denied in the browser"}}) {
    FakeService::DeviceFlow d;
    d.pollStatuses = {c.status};
    svc.setDeviceFlow(d);
    // The human text comes back bare, without the TOLLVANE_LOGIN_ERROR prefix and without a status
    // word from the service.
    EXPECT_EQ(login({"--api-base", svc.url(), "--no-browser"}).message(), c.message);
  }
  // The service would still answer "denied" here, so this message shows that the arguments are
  // checked before the flow runs.
  EXPECT_EQ(login({"--api-base", svc.url(), "extra"}).message(), "unexpected positional arguments: [extra]");
}

// The machine sign-in, or the one at a terminal with `humanFlags`, against `s`.
base::Error signIn(testing_env::FakeContext& fc, FakeService& s, bool machine, std::vector<std::string> humanFlags) {
  // The machine form ignores humanFlags: neither a QR code nor a browser is part of its output.
  if (machine) return Login(fc.ctx, {"--format=json-lines", "--api-base", s.url()});
  // humanFlags is the function's own copy, so putting the address in front does not touch the
  // caller's list.
  humanFlags.insert(humanFlags.begin(), {"--api-base", s.url()});
  return Login(fc.ctx, humanFlags);
}

// A session that could not be kept is found out before the device flow
// starts: nobody approves a sign-in in the browser only to lose it, and the
// error carries one prefix.
TEST_F(LoginTest, CredentialsThatCannotBeSavedAreRefusedBeforeTheFlowStarts) {
  struct Case {
    const char* name;
    // Puts the obstacle in place at the path where the session would be saved.
    std::function<void(const std::filesystem::path&)> make;
    const char* why;
  };
  const std::vector<Case> files = {
      {"linked",
       [](const std::filesystem::path& p) {
         // The temporary stream closes at the end of the statement, so the link's target exists
         // before the link is made.
         std::ofstream(p.parent_path() / "elsewhere.json") << "{}";
         std::filesystem::create_symlink(p.parent_path() / "elsewhere.json", p);
       },
       "it is a link"},
      {"read-only",
       [](const std::filesystem::path& p) {
         std::ofstream(p) << "{}";
         std::filesystem::permissions(p, std::filesystem::perms::owner_read);
       },
       "it is read-only"},
  };
  for (const Case& c : files) {
    // Both formats must refuse, each in its own words.
    for (bool machine : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (machine ? ", machine" : ", human"));
      // A home of its own for each run, since the obstacle made for one would stand in the way of
      // the next.
      testsupport::TempHome home;
      testing_env::FakeContext fc{home};
      FakeService s;
      // make writes into this folder, and nothing else has created it yet.
      std::filesystem::create_directories(home.configDir());
      const auto path = home.configDir() / "credentials.json";
      c.make(path);
      base::Error e = signIn(fc, s, machine, {"--no-qr"});
      ASSERT_TRUE(e);
      const std::string m = e.message();
      if (machine) {
        // The machine error gives the code alone; the path and the reason are for the human text.
        EXPECT_EQ(m, "TOLLVANE_LOGIN_ERROR:credential_store");
      } else {
        // One prefix: the save's own, before the refusal that names the file.
        EXPECT_EQ(m.rfind("save credentials: refuse to replace " + path.string() + ": " + c.why, 0), 0u) << m;
      }
      EXPECT_EQ(s.count("POST", "/api/cli/device-auth-start"), 0u) << "the flow started anyway";
      EXPECT_TRUE(fc.opener.opened.empty());
      if (machine) {
        EXPECT_EQ(fc.out.str(), "{\"version\":1,\"type\":\"failed\",\"error_code\":\"credential_store\"}\n");
      }
      std::error_code ec;
      // Gives the owner full rights again before home goes out of scope. The error_code form
      // ignores a failure here, so the clean-up cannot throw.
      std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    }
  }
}

// A sign-in that saved the session but could not cache the relay key says
// so (the key is fetched again by the next command that needs it).
TEST_F(LoginTest, ARelayKeyThatCouldNotBeCachedAfterASignInIsSaid) {
  struct Case {
    const char* name;
    std::function<void(FakeService&, const std::filesystem::path&)> service;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"the lookup fails",
       [](FakeService& s, const std::filesystem::path&) {
         // The device flow and the profile still work; only the token list fails, after the user
         // has approved.
         s.route("GET", "/api/token/", FakeReply::Text("down", 503));
       },
       "warning: signed in, but could not cache the relay key in credentials.json ("},
      {"the file cannot be written between the two writes",
       [](FakeService& s, const std::filesystem::path& creds) {
         // Answering the key request is what makes the file read-only. The session was saved by
         // then, so the first write succeeds and the one that adds the key fails. The path is
         // captured by value because the handler runs later, during the sign-in.
         s.routePrefix("POST", "/api/token/", [creds](const testsupport::RecordedRequest&) {
           std::filesystem::permissions(creds, std::filesystem::perms::owner_read);
           return FakeReply::Envelope({{"key", "sk-relay-7"}});
         });
       },
       "could not cache"},
  };
  for (const Case& c : cases) {
    for (bool machine : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (machine ? ", machine" : ", human"));
      testsupport::TempHome home;
      testing_env::FakeContext fc{home};
      FakeService s;
      s.route("GET", "/api/user/self", FakeReply::Envelope({{"id", 42}, {"username", "alice"}}));
      // A usable key does exist, so an empty RelayKey below means that caching failed, not that
      // there was nothing to cache.
      s.setTokens({{{"id", 7}, {"status", 1}, {"name", "default"}, {"key", "sk-relay-7"}}});
      const auto creds = home.configDir() / "credentials.json";
      c.service(s, creds);
      base::Error e = signIn(fc, s, machine, {"--no-qr", "--no-browser"});
      // The lost key does not fail the command in either format; it is reported on stderr, where
      // it cannot mix with the JSON records.
      ASSERT_FALSE(e) << e.message();
      EXPECT_NE(fc.err.str().find(c.said), std::string::npos) << "said nothing: " << fc.err.str();
      EXPECT_EQ(home.store().Load()->AccessToken, "access-token-1") << "the sign-in stands";
      EXPECT_EQ(home.store().Load()->RelayKey, "");
      std::error_code ec;
      std::filesystem::permissions(creds, std::filesystem::perms::owner_all, ec);
    }
  }
}

TEST_F(LoginTest, RegionQuestionOnFirstRun) {
  f.setConsole(true);
  // An index into the options, counted from 0: 1 picks the second one, the China gateway, which is
  // saved as "cn".
  f.prompter.picks = {1};
  ASSERT_FALSE(ensureGatewayRegionPreference(f.ctx));
  // The prompter records a question as one string, the title and then the options joined by " | ".
  EXPECT_EQ(f.prompter.asked, (std::vector<std::string>{"Choose your Tollvane gateway region"
                                                        " | Global gateway (recommended outside mainland China)"
                                                        " | China accelerated gateway (mainland China)"}));
  // The global gateway is the one highlighted until the user moves.
  EXPECT_EQ(f.prompter.preselected, std::vector<int>{0});
  EXPECT_EQ(store().LoadSettings()->GatewayRegion, "cn");
  // Clears the record of the first question, so that an empty list below proves that none was
  // asked.
  f.prompter.forget();
  ASSERT_FALSE(ensureGatewayRegionPreference(f.ctx));
  EXPECT_TRUE(f.prompter.asked.empty()) << "a region already set is not asked again";

  // Cancelling the question cancels the sign-in quietly.
  std::filesystem::remove(configDir_ / "settings.json");
  // With the settings file gone the region is unknown again, and no new pick was set, so the
  // question ends as a cancel.
  ASSERT_FALSE(login({}));
  EXPECT_EQ(out.str(), "Canceled.\n");
}

TEST(LoginLinks, VerificationURLWithCode) {
  struct Case {
    std::string uri, code, want;
  };
  // The query is rebuilt, not appended to: a space becomes "+", an old code is replaced and the
  // parameters come out sorted, so z=1, code=old, a=2 turns into a=2, code=NEW, z=1. An empty code
  // or an empty link returns the link as it came.
  for (const Case& c : std::vector<Case>{
           {"https://a.example/device", "AB CD", "https://a.example/device?code=AB+CD"},
           {"https://a.example/d?z=1&code=old&a=2", "NEW", "https://a.example/d?a=2&code=NEW&z=1"},
           {"https://a.example/d", "", "https://a.example/d"},
           {"", "X", ""},
       }) {
    EXPECT_EQ(buildVerificationURLWithCode(c.uri, c.code), c.want) << c.uri;
  }
  // Only http and https links pass, and a control character such as DEL or a tab refuses the whole
  // link. The leading dash in the last case spoils the scheme.
  for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{{"https://a.example/x", true},
                                                                          {"http://127.0.0.1:8/x", true},
                                                                          {"https://a.example/\x7f", false},
                                                                          {"https://a.example/\tx", false},
                                                                          {"file:///etc/passwd", false},
                                                                          {"-https://a.example/", false}}) {
    EXPECT_EQ(isDisplayableURL(text), ok) << text;
  }
}

TEST(LoginKeyWatcher, CopyKeyThenCtrlCCancels) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::ostringstream o;
  std::vector<std::string> copied;
  // Atomic because the callbacks run on the reader's thread while this one polls the count. The
  // copied list has no such guard and is read only after stop() has returned.
  std::atomic<int> cancels{0}, restores{0};
  StopFunc stop = startKeyReader(
      fds[0], "https://l.example/", [&] { cancels++; }, o,
      [&](const std::string& t) {
        copied.push_back(t);
        // The first copy succeeds and the second fails, so one run covers both messages.
        return copied.size() == 1 ? base::Error() : base::Error::New("no clipboard tool");
      },
      [&] { restores++; });
  // Four keys: x is ignored, c and C both copy the link, and byte 3 is what a terminal in raw mode
  // sends for Ctrl+C.
  ASSERT_EQ(::write(fds[1], "xcC\x03", 4), 4);
  // Waits until the last byte has been handled; a stop() before that could end the reader with
  // keys unread.
  testsupport::waitUntil([&] { return cancels.load() != 0; }, std::chrono::seconds(10), std::chrono::milliseconds(5));
  stop();
  // A second stop must do nothing, which the single restore below confirms.
  stop();
  EXPECT_EQ(cancels.load(), 1);
  EXPECT_EQ(restores.load(), 1);
  EXPECT_EQ(copied, (std::vector<std::string>{"https://l.example/", "https://l.example/"}));
  // Lines end in "\r\n" because a terminal in raw mode does not return to the first column on "\n"
  // alone.
  EXPECT_EQ(o.str(), "\r\nURL copied to clipboard.\r\n\r\nCouldn't copy: no clipboard tool\r\n");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(LoginKeyWatcher, StopEndsAnIdleReaderAndNoConsoleStartsNothing) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::ostringstream o;
  bool cancelled = false;
  // There is no link and there are no copy or restore callbacks, so the reader must cope with
  // empty ones.
  StopFunc stop = startKeyReader(fds[0], "", [&] { cancelled = true; }, o, {}, {});
  stop();  // returns although nothing was typed
  // The pipe is still open, so the write succeeds, but the reader has ended and the key has no
  // effect.
  ASSERT_EQ(::write(fds[1], "c", 1), 1);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(o.str(), "");
  // A pipe is no console: nothing starts and stop does nothing.
  StopFunc none = startLoginKeyWatcher(fds[0], "x", [&] { cancelled = true; }, o, {});
  none();
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace tollvane::cmd
