// `tollvane admin channel add-oauth antigravity` with real curl playing the
// browser against the callback listener and the fake service as the vendor
// and the service: the exact start and completion requests, the output, a
// state that does not match (nothing completed), the time limit, and the
// checks made before anything is opened, and a signal during the wait.
#include <gtest/gtest.h>

#include "admin_fixture.h"
#include "base/platform/process.h"

namespace tollvane::testing_env {
namespace {

using base::ojson;

std::string curl(const std::string& url) {
  platform::SpawnOptions o;
  o.argv = {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20", url};
  o.in = platform::Stdio::Null;
  auto r = platform::run(o);
  return r.ok() ? r->out : "curl failed: " + r.error().message();
}

class AdminOAuthTest : public AdminCommandTest {
 protected:
  // The service answers the start with the listener's own address as the
  // vendor page, carrying `query`; the browser follows it once.
  Outcome link(const app::Words& options, const std::string& query, bool browse = true) {
    svc.route("POST", "/api/channel/antigravity/oauth/start", [query](const testsupport::RecordedRequest& r) {
      const std::string redirect = r.json().value("redirect_uri", "");
      return FakeReply::Envelope({{"authorize_url", redirect + query}, {"state", "S1"}});
    });
    svc.route("POST", "/api/channel/antigravity/oauth/complete",
              FakeReply::Envelope({{"channel", {{"id", 77}}}, {"expires_at", "2027-01-01T00:00:00Z"}}));
    FakeContext& c = fresh();
    // The browser: follows the vendor link to the listener.
    BrowsingOpener opener(browse ? &statuses : nullptr);
    app::Context ctx{.in = c.in,
                     .out = c.out,
                     .err = c.err,
                     .env = c.env,
                     .clock = c.clock,
                     .clients = c.clients,
                     .prompter = c.prompter,
                     .opener = opener,
                     .clipboard = c.clipboard,
                     .processes = c.processes,
                     .launcher = c.launcher,
                     .config = c.ctx.config};
    app::Words words = {"channel", "add-oauth", " Antigravity "};
    words.insert(words.end(), options.begin(), options.end());
    base::Error e = cmd::admin::Run(ctx, words);
    opened = opener.opened;
    return {c.out.str(), c.err.str(), e};
  }
  struct BrowsingOpener : app::URLOpener {
    explicit BrowsingOpener(std::vector<std::string>* seen) : seen(seen) {}
    std::vector<std::string>* seen;
    std::vector<std::string> opened;
    base::Error open(const std::string& url) override {
      opened.push_back(url);
      if (seen) seen->push_back(curl(url));
      return {};
    }
  };
  std::vector<std::string> opened;
  std::vector<std::string> statuses;
};

TEST_F(AdminOAuthTest, LinksAndMountsTheChannel) {
  Outcome o = link({"--name", " ops ", "--models", "m1,m2"}, "?code=c1&state=S1");
  ASSERT_FALSE(o.error) << o.message() << o.out;
  EXPECT_EQ(statuses, (std::vector<std::string>{"200"}));
  auto starts = svc.requests("POST", "/api/channel/antigravity/oauth/start");
  ASSERT_EQ(starts.size(), 1u);
  const std::string redirect = starts[0].json().value("redirect_uri", "");
  EXPECT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u) << redirect;
  EXPECT_EQ(redirect.substr(redirect.size() - 9), "/callback");
  const std::string port = redirect.substr(17, redirect.size() - 17 - 9);
  EXPECT_EQ(starts[0].body, R"({"group":"","models":"m1,m2","name":"ops","redirect_uri":")" + redirect + "\"}");
  EXPECT_EQ(svc.lastRequest()->body, R"({"code":"c1","state":"S1"})");
  EXPECT_EQ(o.out, "\nTo connect your Antigravity (Google) account, sign in at:\n\n    " + redirect +
                       "?code=c1&state=S1\n\n"
                       "Browser opened. Sign in there; this will finish on its own.\n"
                       "Waiting for the redirect on 127.0.0.1:" +
                       port +
                       " (timeout 5m0s)...\n"
                       "\nMounted operator channel #77 (ops, type=antigravity, group=).\n"
                       "Token expires: 2027-01-01T00:00:00Z (auto-refreshes before then).\n"
                       "Status: enabled. Run 'tollvane admin channel test 77' to verify.\n");
}

TEST_F(AdminOAuthTest, MismatchTimeLimitAndChecks) {
  Outcome bad = link({"--name", "n", "--models", "m", "--group", "vip"}, "?code=c1&state=OTHER");
  EXPECT_EQ(bad.message(), "OAuth state mismatch (got \"OTHER\", expected \"S1\") — re-run the command");
  EXPECT_EQ(svc.count("POST", "/api/channel/antigravity/oauth/complete"), 0u);
  EXPECT_NE(svc.lastRequest()->body.find(R"("group":"vip")"), std::string::npos);
  svc.clearRequests();

  // A limit of 0 still starts the flow, then ends the wait at once.
  Outcome late = link({"--name", "n", "--models", "m", "--timeout", "0", "--no-browser"}, "", false);
  EXPECT_EQ(late.message(), "waiting for OAuth callback: context deadline exceeded");
  EXPECT_EQ(svc.count("POST", "/api/channel/antigravity/oauth/start"), 1u);
  EXPECT_TRUE(opened.empty());
  svc.clearRequests();

  struct Case {
    app::Words words;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {{"--models", "m"}, "missing required flag(s): --name"},
           {{"--name", " ", "--models", " "}, "missing required flag(s): --name, --models"},
           {{"--name", "n", "--models", "m", "x"}, "unexpected positional arguments: [x]"},
           {{"--timeout", "soon"}, "invalid value \"soon\" for flag -timeout: "},
       }) {
    Outcome o = link(c.words, "");
    EXPECT_EQ(o.message().rfind(c.want, 0), 0u) << o.message();
  }
  EXPECT_TRUE(svc.requests().empty());
  signOut();
  EXPECT_EQ(link({"--name", "n", "--models", "m"}, "").message(), "not logged in — run 'tollvane auth login' first");
}

TEST_F(AdminOAuthTest, ASignalDuringTheWaitCancelsWithSuccess) {
  IgnoreStopSignals guard;
  svc.route("POST", "/api/channel/antigravity/oauth/start",
            FakeReply::Envelope({{"authorize_url", "https://accounts.example/auth"}, {"state", "S1"}}));
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    svc.clearRequests();
    FakeContext& c = fresh();
    // The operator gives up instead of signing in: the signal arrives while
    // the browser is open, and the wait that follows ends at once.
    c.opener.onOpen = [sig](const std::string&) { ::raise(sig); };
    base::Error e = cmd::admin::Run(c.ctx, {"channel", "add-oauth", "antigravity", "--name", "n", "--models", "m"});
    EXPECT_FALSE(e) << e.message();
    EXPECT_TRUE(c.out.str().ends_with("...\nLogin cancelled.\n")) << c.out.str();
    EXPECT_EQ(svc.count("POST", "/api/channel/antigravity/oauth/start"), 1u);
    EXPECT_EQ(svc.count("POST", "/api/channel/antigravity/oauth/complete"), 0u);
  }
}

}  // namespace
}  // namespace tollvane::testing_env
