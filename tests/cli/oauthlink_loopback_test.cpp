// The loopback linking flow with real curl playing the browser against the
// callback listener: success, a state that does not match (nothing is
// completed), an error callback, a callback without a code, a second request
// (409), the time limit, and a cancelled wait.
#include "cli/internal/oauthlink/loopback.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stop_token>

#include "base/platform/process.h"
#include "cli/internal/style/style.h"

namespace tollvane::oauthlink {
namespace {

using namespace std::chrono_literals;

// What the browser got from each request: the status code.
std::string curl(const std::string& url) {
  platform::SpawnOptions o;
  o.argv = {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20", url};
  o.in = platform::Stdio::Null;
  auto r = platform::run(o);
  return r.ok() ? r->out : "curl failed: " + r.error().message();
}

struct Linked {
  std::string redirect;                // what the service was given
  std::vector<std::string> statuses;   // what curl saw
  std::vector<std::string> completed;  // "code|state" sent to the service
  std::string out;
  base::Result<LoopbackResult> result = base::Error::New("not run");
};

// The vendor sends the browser straight back with `query`, `visits` times.
Linked link(const std::string& query, int visits, std::chrono::nanoseconds timeout = 90s, bool cancelled = false) {
  Linked r;
  auto listener = openListener();
  EXPECT_TRUE(listener.ok());
  LoopbackFlow flow;
  flow.introKey = "seller.oauth_gemini_intro";
  flow.timeout = timeout;
  flow.start = [&](const std::string& redirect) -> base::Result<LoopbackStart> {
    r.redirect = redirect;
    return LoopbackStart{redirect + query, "S1"};
  };
  flow.openBrowser = [&](const std::string& url) {
    for (int i = 0; i < visits; ++i) r.statuses.push_back(curl(url));
  };
  flow.complete = [&](const std::string& code, const std::string& state) -> base::Result<LoopbackResult> {
    r.completed.push_back(code + "|" + state);
    return LoopbackResult{42, "2027-01-01"};
  };
  std::stop_source stop;
  if (cancelled) stop.request_stop();
  std::ostringstream out;
  r.result = runLoopback(out, **listener, base::Context::Background().withStop(stop.get_token()), flow);
  r.out = out.str();
  const std::string port = r.redirect.substr(17, r.redirect.find('/', 17) - 17);
  EXPECT_EQ(r.redirect, "http://127.0.0.1:" + port + "/callback");
  EXPECT_EQ(std::to_string((*listener)->Port()), port);
  return r;
}

TEST(LoopbackLinking, TheCallbackCompletesTheFlow) {
  Linked r = link("?code=C1&state=S1", 1);
  ASSERT_TRUE(r.result.ok()) << r.result.error().message();
  EXPECT_EQ(r.result->ChannelID, 42);
  EXPECT_EQ(r.statuses, (std::vector<std::string>{"200"}));
  EXPECT_EQ(r.completed, (std::vector<std::string>{"C1|S1"}));
  const std::string port = r.redirect.substr(17, r.redirect.find('/', 17) - 17);
  EXPECT_EQ(r.out, "\nTo bind your Google Gemini account, sign in at:\n\n    " + r.redirect +
                       "?code=C1&state=S1\n\nWaiting for the redirect on 127.0.0.1:" + port + " (timeout 1m30s)...\n");
}

TEST(LoopbackLinking, ASecondRequestGets409AndChangesNothing) {
  Linked r = link("?code=C1&state=S1", 2);
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.statuses, (std::vector<std::string>{"200", "409"}));
  EXPECT_EQ(r.completed, (std::vector<std::string>{"C1|S1"}));
}

TEST(LoopbackLinking, FailedChecksNeverReachTheService) {
  struct Case {
    std::string query;
    std::string status;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"?code=C1&state=evil", "200", "OAuth state mismatch (got \"evil\", expected \"S1\") — re-run the command"},
           {"?code=C1&state=s1", "200", "OAuth state mismatch (got \"s1\", expected \"S1\") — re-run the command"},
           {"?code=C1", "200", "OAuth state mismatch (got \"\", expected \"S1\") — re-run the command"},
           {"?error=access_denied&state=S1", "400", "authorization failed: access_denied"},
           {"?error=x&error_description=Denied%1B%5B2J+by+user&code=C1&state=S1", "400",
            "authorization failed: Denied by user"},
           {"?state=S1", "400", "OAuth callback delivered no authorization code"},
           {"", "400", "OAuth callback delivered no authorization code"},
       }) {
    Linked r = link(c.query, 1);
    ASSERT_FALSE(r.result.ok()) << c.query;
    EXPECT_EQ(r.result.error().message(), c.error) << c.query;
    EXPECT_EQ(r.statuses, (std::vector<std::string>{c.status})) << c.query;
    EXPECT_TRUE(r.completed.empty()) << c.query;
  }
}

TEST(LoopbackLinking, TheWaitEndsAtTheTimeLimitOrWhenCancelled) {
  Linked late = link("", 0, 1s);
  ASSERT_FALSE(late.result.ok());
  EXPECT_EQ(late.result.error().message(), "waiting for OAuth callback: context deadline exceeded");
  EXPECT_NE(late.out.find(" (timeout 1s)...\n"), std::string::npos);
  EXPECT_TRUE(late.completed.empty());

  Linked zero = link("", 0, 0s);
  EXPECT_EQ(zero.result.error().message(), "waiting for OAuth callback: context deadline exceeded");

  Linked stopped = link("", 0, 90s, true);
  ASSERT_FALSE(stopped.result.ok());
  EXPECT_TRUE(base::is(stopped.result.error(), ErrLinkCancelled));
  EXPECT_TRUE(stopped.completed.empty());
}

TEST(LoopbackLinking, AFailedStartEndsTheFlowBeforeTheBrowser) {
  auto listener = openListener();
  ASSERT_TRUE(listener.ok());
  LoopbackFlow flow;
  flow.timeout = 1s;
  flow.start = [](const std::string&) -> base::Result<LoopbackStart> { return base::Error::New("not allowed"); };
  bool opened = false;
  flow.openBrowser = [&](const std::string&) { opened = true; };
  std::ostringstream out;
  auto r = runLoopback(out, **listener, base::Context::Background(), flow);
  EXPECT_EQ(r.error().message(), "not allowed");
  EXPECT_FALSE(opened);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace tollvane::oauthlink
