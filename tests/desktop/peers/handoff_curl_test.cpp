// The real curl as the editor extension against the one-shot hand-off
// server: the credential with its exact head, a repeat refused, a wrong
// nonce and a foreign Host refused, the acknowledgement, and then a refused
// connect; and curl run as another user closed unanswered.
#include <gtest/gtest.h>

#include "base/platform/process.h"
#include "desktop/src/handoff/handoff_server.h"
#include "tests/desktop/sidecar_fakes.h"

namespace tollvane::desktop::handoff {
namespace {

using namespace std::chrono_literals;

struct Curl {
  int exit = -1;
  std::string out;
};

// curl with these words, run through `as` (a program that runs its words as
// another user) when given.
Curl curl(std::vector<std::string> args, std::vector<std::string> as = {}) {
  platform::SpawnOptions opt;
  opt.argv = as;
  for (const char* w : {"curl", "-sS", "-i", "--max-time", "10"}) opt.argv.push_back(w);
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  opt.in = platform::Stdio::Null;
  auto r = platform::run(opt, std::chrono::milliseconds(20000));
  if (!r) return {};
  return {r->status.code, r->out};
}

TEST(HandoffCurl, TheExtensionsExchangeWithRealCurl) {
  if (!platform::lookPath("curl")) GTEST_SKIP() << "curl is not installed";
  testing::ThreadRuntime runtime;
  const std::string nonce(64, 'c');
  auto credential = check_handoff_credential("https://relay.example/v1", "sk-relay-curl");
  ASSERT_TRUE(credential);
  auto started = start_handoff_server(runtime, nonce, std::move(*credential));
  ASSERT_TRUE(started);
  HandoffServer server = *started;
  const std::uint16_t port = server.port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string body = R"({"version":1,"base_url":"https://relay.example/v1","api_key":"sk-relay-curl"})";

  auto first = curl({base + "/credential?nonce=" + nonce});
  EXPECT_EQ(first.exit, 0);
  EXPECT_EQ(first.out, "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                           std::to_string(body.size()) +
                           "\r\nCache-Control: no-store\r\nPragma: no-cache\r\nX-Content-Type-Options: nosniff\r\n"
                           "Content-Security-Policy: default-src 'none'\r\nConnection: close\r\n\r\n" +
                           body);
  auto again = curl({base + "/credential?nonce=" + nonce});
  EXPECT_EQ(again.out.substr(0, again.out.find("\r\n")), "HTTP/1.1 409 Conflict");
  auto wrongNonce = curl({base + "/credential?nonce=" + std::string(64, 'd')});
  EXPECT_EQ(wrongNonce.out.substr(0, wrongNonce.out.find("\r\n")), "HTTP/1.1 403 Forbidden");
  auto foreignHost = curl({"-H", "Host: localhost:" + std::to_string(port), base + "/credential?nonce=" + nonce});
  EXPECT_EQ(foreignHost.out.substr(0, foreignHost.out.find("\r\n")), "HTTP/1.1 403 Forbidden");
  auto noHost = curl({"-H", "Host:", base + "/credential?nonce=" + nonce});
  EXPECT_EQ(noHost.out.substr(0, noHost.out.find("\r\n")), "HTTP/1.1 400 Bad Request");
  auto ack = curl({"-X", "POST", base + "/ack?nonce=" + nonce});
  EXPECT_EQ(ack.out,
            "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nCache-Control: no-store\r\nX-Content-Type-Options: "
            "nosniff\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(server.wait(5s));
  auto refused = curl({base + "/credential?nonce=" + nonce});
  EXPECT_EQ(refused.exit, 7) << "curl: failed to connect";
}

// Another user on the same machine who read the URI from the opener's
// command line: the real curl run as "nobody" gets no answer with the right
// nonce and Host, and the app's own user still gets the key.
TEST(HandoffCurl, AnotherUserIsRefusedWithTheRightNonce) {
  if (!platform::lookPath("curl")) GTEST_SKIP() << "curl is not installed";
  auto setpriv = platform::lookPath("setpriv");
  if (!setpriv) GTEST_SKIP() << "setpriv is not installed";
  // Switching to another user needs root; the check itself runs as anyone.
  auto probe =
      platform::run({.argv = {setpriv->string(), "--reuid=nobody", "--regid=nogroup", "--clear-groups", "true"},
                     .in = platform::Stdio::Null,
                     .out = platform::Stdio::Null,
                     .err = platform::Stdio::Null},
                    std::chrono::seconds(10));
  if (!probe || probe->status.code != 0) GTEST_SKIP() << "this machine cannot run a program as the user nobody";
  testing::ThreadRuntime runtime;
  const std::string nonce(64, 'e');
  auto credential = check_handoff_credential("https://relay.example/v1", "sk-relay-curl");
  ASSERT_TRUE(credential);
  auto started = start_handoff_server(runtime, nonce, std::move(*credential));
  ASSERT_TRUE(started);
  HandoffServer server = *started;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/credential?nonce=" + nonce;

  // Reset as soon as it is accepted: curl sees no answer at all. The reset
  // may reach it while it still checks its connection (7: could not
  // connect), after it sent the request (56: a reset while receiving), or
  // as an end (52: an empty reply); the server listens throughout, as the
  // own user's request below shows.
  auto other = curl({"--", url}, {setpriv->string(), "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
  EXPECT_TRUE(other.exit == 7 || other.exit == 52 || other.exit == 56) << "curl exit " << other.exit;
  EXPECT_EQ(other.out, "");
  auto own = curl({url});
  EXPECT_EQ(own.out.substr(0, own.out.find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_NE(own.out.find("sk-relay-curl"), std::string::npos);
  server.cancel();
}

}  // namespace
}  // namespace tollvane::desktop::handoff
