// `seller add-oauth gemini` and `antigravity` in-process. The browser is real
// curl: it opens the vendor's authorize page on the fake service, which sends
// it back to the command's listener with what the vendor decided (approved,
// denied, a forged state). Checked: the requests the service gets (the start
// names the listener, the completion carries the callback's code and the
// start's cookie), the output lines, the checks made before the service is
// asked anything, and an interrupt during the wait.
#include <chrono>

#include "base/flags.h"
#include "base/platform/process.h"
#include "base/url.h"
#include "cli/app/exit_status.h"
#include "seller_fixture.h"

namespace tollvane::cmd::seller {
namespace {

using testing_env::eligibility;
using testing_env::FakeReply;
using Strings = std::vector<std::string>;
using app::Words;
using base::Error;

class SellerLoopback : public testing_env::SellerCommandTest {
 protected:
  // What the vendor page answers after sign-in: the query it sends back to
  // the redirect address ("{state}" stands for the state it was given).
  std::string vendorAnswer = "code=C1&state={state}";
  int visits = 1;                 // how often the browser opens the page
  std::vector<std::string> seen;  // the status the browser ended on, per visit
  std::string redirect;           // the redirect address the service was given

  void SetUp() override {
    SellerCommandTest::SetUp();
    svc.route("GET", "/api/seller/eligibility", FakeReply::Envelope(eligibility()));
    for (const char* p : {"gemini", "antigravity"}) {
      svc.route("POST", std::string("/api/seller/") + p + "/oauth/start", [this](const auto& req) {
        redirect = req.json()["redirect_uri"];
        FakeReply r = FakeReply::Envelope(
            {{"authorize_url", svc.url() + "/vendor/authorize?state=S1&redirect_uri=" + base::queryEscape(redirect)},
             {"state", "S1"}});
        r.headers.push_back({"Set-Cookie", "flow=f-1; Path=/"});
        return r;
      });
      svc.route("POST", std::string("/api/seller/") + p + "/oauth/complete",
                FakeReply::Envelope({{"channel", {{"id", 77}}}, {"expires_at", "2027-01-01T00:00:00Z"}}));
    }
    svc.route("GET", "/vendor/authorize", [this](const testsupport::RecordedRequest& req) {
      std::string query = vendorAnswer;
      if (auto at = query.find("{state}"); at != std::string::npos) query.replace(at, 7, req.queryValue("state"));
      FakeReply r = FakeReply::Text("", 302);
      r.headers.push_back({"Location", req.queryValue("redirect_uri") + "?" + query});
      return r;
    });
  }
  base::Error link(const Words& words) {
    fresh();
    f->opener.onOpen = [this](const std::string& url) {
      for (int i = 0; i < visits; ++i) seen.push_back(browse(url));
    };
    return seller::Run(f->ctx, words);
  }
  static std::string browse(const std::string& url) {
    platform::SpawnOptions o;
    o.argv = {"curl", "-s", "-L", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20", url};
    o.in = platform::Stdio::Null;
    auto r = platform::run(o);
    return r.ok() ? r->out : r.error().message();
  }
  std::string port() const { return redirect.substr(17, redirect.find('/', 17) - 17); }
};

TEST_F(SellerLoopback, GeminiLinksThroughTheListener) {
  sent();
  ASSERT_FALSE(link({"add-oauth", "gemini", "--name", " G ", "--models", "gemini-1.5-pro", "--timeout", "90s"}));
  EXPECT_EQ(seen, Strings{"200"});
  EXPECT_EQ(redirect, "http://127.0.0.1:" + port() + "/callback");
  const auto start = svc.requests("POST", "/api/seller/gemini/oauth/start").at(0);
  EXPECT_EQ(start.body, R"({"models":"gemini-1.5-pro","name":"G","redirect_uri":")" + redirect + "\"}");
  const auto done = svc.requests("POST", "/api/seller/gemini/oauth/complete").at(0);
  EXPECT_EQ(done.body, R"({"code":"C1","state":"S1"})");
  EXPECT_EQ(done.header("Cookie"), "flow=f-1") << "the start's cookie comes back";
  EXPECT_EQ(sent(), (Strings{"GET /api/seller/eligibility", "POST /api/seller/gemini/oauth/start",
                             "GET /vendor/authorize?state=S1&redirect_uri=" + base::queryEscape(redirect),
                             "POST /api/seller/gemini/oauth/complete"}));
  EXPECT_EQ(out(), "\nTo bind your Google Gemini account, sign in at:\n\n    " + f->opener.opened.at(0) +
                       "\n\n"
                       "Browser opened. Sign in there; this will finish on its own.\n"
                       "Waiting for the redirect on 127.0.0.1:" +
                       port() +
                       " (timeout 1m30s)...\n"
                       "\nMounted channel #77 (G, type=gemini).\n"
                       "Token expires: 2027-01-01T00:00:00Z (auto-refreshes before then).\n"
                       "Status: enabled. Run 'tollvane seller list' to inspect, or visit " +
                       svc.url() + "/seller/channels.\n");
  EXPECT_EQ(err(), "");
}

TEST_F(SellerLoopback, AntigravityLinksWithItsOwnCallsAndTexts) {
  sent();
  svc.route("POST", "/api/seller/antigravity/oauth/complete", FakeReply::Envelope({{"channel", {{"id", 78}}}}));
  ASSERT_FALSE(link({"add-oauth", "Antigravity", "--name", "A", "--models", "gemini-3.1-pro-low"}));
  EXPECT_EQ(svc.count("POST", "/api/seller/antigravity/oauth/start"), 1u);
  EXPECT_EQ(svc.count("POST", "/api/seller/antigravity/oauth/complete"), 1u);
  EXPECT_EQ(svc.count("POST", "/api/seller/gemini/oauth/start"), 0u);
  EXPECT_EQ(out().rfind("\nTo connect your Antigravity (Google) account, sign in at:\n", 0), 0u) << out();
  EXPECT_NE(out().find("Waiting for the redirect on 127.0.0.1:" + port() + " (timeout 5m0s)...\n"), std::string::npos);
  EXPECT_NE(out().find("\nMounted channel #78 (A, type=antigravity).\nStatus: enabled."), std::string::npos)
      << "no expiry line without an expiry";
}

TEST_F(SellerLoopback, WhatTheVendorSendsBackIsCheckedBeforeCompleting) {
  struct Case {
    std::string answer;
    std::string browserSaw;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"error=access_denied&state={state}", "400", "authorization failed: access_denied"},
           {"error=access_denied&error_description=The+user+said+no", "400", "authorization failed: The user said no"},
           {"code=C1&state=forged", "200",
            "OAuth state mismatch (got \"forged\", expected \"S1\") — re-run the command"},
           {"state={state}", "400", "OAuth callback delivered no authorization code"},
       }) {
    for (const char* provider : {"gemini", "antigravity"}) {
      SCOPED_TRACE(c.answer + " " + provider);
      vendorAnswer = c.answer;
      seen.clear();
      svc.clearRequests();
      EXPECT_EQ(link({"add-oauth", provider, "--name", "G", "--models", "m"}).message(), c.error);
      EXPECT_EQ(seen, Strings{c.browserSaw});
      EXPECT_EQ(svc.count("POST", std::string("/api/seller/") + provider + "/oauth/complete"), 0u);
    }
  }
}

TEST_F(SellerLoopback, ASecondVisitGets409AndChangesNothing) {
  visits = 2;
  ASSERT_FALSE(link({"add-oauth", "gemini", "--name", "G", "--models", "m"}));
  EXPECT_EQ(seen, (Strings{"200", "409"}));
  EXPECT_EQ(svc.count("POST", "/api/seller/gemini/oauth/complete"), 1u);
}

TEST_F(SellerLoopback, OptionsAreCheckedBeforeTheService) {
  sent();
  struct Case {
    Words words;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           // The time limit comes before the required options.
           {{"add-oauth", "gemini", "--timeout", "0"}, "--timeout must be positive (e.g. 5m)"},
           {{"add-oauth", "antigravity", "--timeout=-1s", "--name", "n"}, "--timeout must be positive (e.g. 5m)"},
           {{"add-oauth", "gemini", "--models", "m"}, "missing required flag(s): --name"},
           {{"add-oauth", "antigravity", "--name", "n", "--models", "m", "x"}, "unexpected positional arguments: [x]"},
       })
    EXPECT_EQ(link(c.words).message(), c.error);
  EXPECT_TRUE(link({"add-oauth", "gemini", "--timeout", "soon"}));
  EXPECT_NE(err().find("-timeout"), std::string::npos) << "the option list follows a bad value";
  EXPECT_TRUE(sent().empty());

  // Help names the option set and its own options.
  ASSERT_TRUE(base::is(link({"add-oauth", "gemini", "-h"}), base::ErrHelp));
  EXPECT_NE(err().find("seller add-oauth gemini"), std::string::npos) << err();
  EXPECT_NE(err().find("(e.g. gemini-1.5-pro)"), std::string::npos) << err();
  EXPECT_NE(err().find("how long to wait for the OAuth callback before giving up"), std::string::npos);
  ASSERT_TRUE(base::is(link({"add-oauth", "antigravity", "--help"}), base::ErrHelp));
  EXPECT_NE(err().find("(e.g. gemini-3.1-pro-low,claude-opus-4-6-thinking)"), std::string::npos) << err();

  svc.route("GET", "/api/seller/eligibility", FakeReply::Envelope(eligibility({{"eligible", false}})));
  EXPECT_EQ(link({"add-oauth", "gemini", "--name", "n", "--models", "m"}).message(),
            "not eligible to mount a seller channel");
  EXPECT_EQ(sent(), Strings{"GET /api/seller/eligibility"});
  EXPECT_TRUE(f->opener.opened.empty());
}

TEST_F(SellerLoopback, NoCallbackWithinTheLimit) {
  visits = 0;
  EXPECT_EQ(link({"add-oauth", "gemini", "--name", "n", "--models", "m", "--timeout", "1s", "--no-browser"}).message(),
            "waiting for OAuth callback: context deadline exceeded");
  EXPECT_TRUE(f->opener.opened.empty());
  EXPECT_EQ(out().find("Browser opened"), std::string::npos);
  EXPECT_NE(out().find(" (timeout 1s)...\n"), std::string::npos);
  EXPECT_EQ(svc.count("POST", "/api/seller/gemini/oauth/complete"), 0u);
}

TEST_F(SellerLoopback, AnInterruptDuringTheWaitCancelsWith130) {
  testing_env::IgnoreStopSignals guard;
  for (const auto& [provider, sig] :
       std::vector<std::pair<std::string, int>>{{"gemini", SIGINT}, {"antigravity", SIGTERM}}) {
    SCOPED_TRACE(provider);
    fresh();
    // The user gives up instead of signing in: the signal arrives while the
    // browser is open, and the wait that follows ends at once.
    f->opener.onOpen = [raised = sig](const std::string&) { ::raise(raised); };
    Error e = seller::Run(f->ctx, {"add-oauth", provider, "--name", "n", "--models", "m", "--timeout", "2m"});
    const auto* exit = base::as<app::ExitStatus>(e);
    ASSERT_NE(exit, nullptr) << e.message();
    EXPECT_EQ(exit->status, 130);
    EXPECT_TRUE(out().ends_with("...\nLogin cancelled.\n")) << out();
    EXPECT_EQ(svc.count("POST", "/api/seller/" + provider + "/oauth/start"), 1u);
    EXPECT_EQ(svc.count("POST", "/api/seller/" + provider + "/oauth/complete"), 0u);
  }
}

}  // namespace
}  // namespace tollvane::cmd::seller
