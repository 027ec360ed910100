// The OAuth loopback listener with a real HTTP client playing the browser:
// the first callback wins and is what Wait returns, later ones get 409, the
// answer page follows the values, other paths are not the callback.
#include "sdk/oauthloopback/listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/http.h"
#include "tests/support/raw_conn.h"
#include "tests/support/temp_dir.h"

namespace tollvane::oauthloopback {
namespace {

using namespace std::chrono_literals;

class OAuthLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    auto l = Listener::Listen();
    ASSERT_TRUE(l.ok()) << l.error().message();
    listener = std::move(*l);
  }
  base::http::Response get(const std::string& pathAndQuery) {
    auto r = http.send(
        base::Context::Background(),
        base::http::Request("GET", "http://127.0.0.1:" + std::to_string(listener->Port()) + pathAndQuery), 1 << 20);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    return r.ok() ? *r : base::http::Response{};
  }
  testsupport::ScopedEnv proxy{"HTTP_PROXY", std::nullopt};
  base::http::Client http{base::http::ClientOptions{.noProxy = true}};
  std::unique_ptr<Listener> listener;
};

TEST_F(OAuthLoopback, TheFirstCallbackIsDeliveredAndLaterOnesAreRefused) {
  EXPECT_EQ(listener->URL(), "http://127.0.0.1:" + std::to_string(listener->Port()) + "/callback");
  auto first = get("/callback?code=abc&state=xyz&code=second");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.headers.get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(first.body.find("<title>Tollvane — authorization complete</title>"), std::string::npos);
  EXPECT_NE(first.body.find("font-family:system-ui,-apple-system,sans-serif"), std::string::npos);

  auto again = get("/callback?code=other");
  EXPECT_EQ(again.status, 409);
  EXPECT_NE(again.body.find("<h1>Already received</h1>"), std::string::npos);

  auto r = listener->Wait(base::Context::Background());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (Result{"abc", "xyz", "", ""}));
}

TEST_F(OAuthLoopback, FailedAuthorizationsAreDeliveredWithTheFailurePage) {
  auto r = get("/callback?error=access_denied&state=s");
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find("<p class=\"err\">access_denied</p>"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(".err{color:#b00}"), std::string::npos);
  auto got = listener->Wait(base::Context::Background());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, (Result{"", "s", "access_denied", ""}));
}

TEST(OAuthLoopbackPages, TheFailureDescriptionIsChosenAndEscaped) {
  struct Case {
    Result r;
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "the OAuth provider didn&#39;t send an authorization code"},
           {{.Error = "access_denied"}, "access_denied"},
           {{.Error = "e", .ErrorDesc = "<b>bad</b> & \"odd\" 'x'"},
            "&lt;b&gt;bad&lt;/b&gt; &amp; &quot;odd&quot; &#39;x&#39;"},
       }) {
    EXPECT_NE(errorHTML(c.r).find("<p class=\"err\">" + c.shown + "</p>"), std::string::npos) << c.shown;
  }
  EXPECT_EQ(htmlEscape("a\xff"
                       "b\xc3"),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
  EXPECT_EQ(htmlEscape("café ✓"), "café ✓");
}

TEST_F(OAuthLoopback, OtherPathsAreNotTheCallback) {
  EXPECT_EQ(get("/callback/?code=a").status, 404);
  EXPECT_EQ(get("/?code=a").status, 404);
  auto r = listener->Wait(base::Context::Background().withTimeout(50ms));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::is(r.error(), base::ErrDeadlineExceeded));
  EXPECT_EQ(get("/callback").status, 400);  // no code: still the one callback
}

TEST_F(OAuthLoopback, ConcurrentCallbacksHaveExactlyOneWinner) {
  constexpr int kCallers = 8;
  std::vector<int> statuses(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] { statuses[i] = get("/callback?code=c" + std::to_string(i)).status; });
  }
  for (auto& t : callers) t.join();
  int winners = 0, winner = -1;
  for (int i = 0; i < kCallers; ++i) {
    if (statuses[i] == 200) ++winners, winner = i;
    else EXPECT_EQ(statuses[i], 409);
  }
  ASSERT_EQ(winners, 1);
  EXPECT_EQ(listener->Wait(base::Context::Background())->Code, "c" + std::to_string(winner));
}

TEST_F(OAuthLoopback, WaitEndsWithTheCallersCancellationAndCloseIsIdempotent) {
  std::stop_source stop;
  stop.request_stop();
  auto r = listener->Wait(base::Context().withStop(stop.get_token()));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::is(r.error(), base::ErrCanceled));

  const std::uint16_t port = listener->Port();
  EXPECT_FALSE(listener->Close());
  EXPECT_FALSE(listener->Close());
  auto after =
      http.send(base::Context::Background(),
                base::http::Request("GET", "http://127.0.0.1:" + std::to_string(port) + "/callback?code=x"), 1024);
  EXPECT_FALSE(after.ok()) << "the port is closed";
}

// A browser (or anything else on the machine) that sends a callback's head
// and never finishes its body loses the connection at the body limit, and
// what it sent is no callback. The limits are 10 s unless the caller says
// otherwise; the test uses short ones.
TEST(OAuthLoopbackLimits, AStalledBodyIsCutAtItsDeadline) {
  EXPECT_EQ(ReadLimits{}.head, 10s);
  EXPECT_EQ(ReadLimits{}.body, 10s);
  auto l = Listener::Listen(ReadLimits{.head = 5s, .body = 150ms});
  ASSERT_TRUE(l.ok()) << l.error().message();
  // Timed from before the connection: the body limit cannot start sooner,
  // however late this thread gets back after the send.
  const auto t0 = std::chrono::steady_clock::now();
  testsupport::RawConn stalled((*l)->Port(), 5s);
  ASSERT_TRUE(stalled.send(
      "POST /callback?code=c1&state=s1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\npartial"));
  bool ended = false;
  EXPECT_EQ(stalled.readToEnd(&ended), "");
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(ended) << "the connection was still open after 5 s";
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 3s);
  auto r = (*l)->Wait(base::Context::Background().withTimeout(50ms));
  EXPECT_FALSE(r.ok()) << "a request without its body was taken as the callback";
  // The real callback still comes through.
  testsupport::RawConn browser((*l)->Port(), 5s);
  ASSERT_TRUE(browser.send("GET /callback?code=c2&state=s2 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  EXPECT_NE(browser.readToEnd().find("200 OK"), std::string::npos);
  EXPECT_EQ((*l)->Wait(base::Context::Background())->Code, "c2");
}

}  // namespace
}  // namespace tollvane::oauthloopback
