// A service that cannot be reached, or that answers with something that is
// not its JSON, is told in one sentence that names the host and the cause,
// in the interface language; the technical chain follows on the next line.
// The transport failures are real ones (a refusing port, a name that does
// not resolve, a server that never answers, TLS spoken to plain HTTP), the
// answers those of a fake service.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "account_fixture.h"
#include "cli/wiring/entry.h"
#include "fake_context.h"
#include "tests/support/raw_conn.h"

namespace tollvane::testing_env {
namespace {

using testsupport::FakeReply;

// A loopback port that takes connections into its backlog and never answers
// them.
class SilentLoopbackPort {
 public:
  SilentLoopbackPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "no silent port";
    port_ = ntohs(a.sin_port);
  }
  ~SilentLoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class ServiceFailureTest : public AccountCommandTest {
 protected:
  // `auth status` against `base`; what it printed on standard error.
  std::string statusError(const std::string& base, const std::string& language = "") {
    config::Credentials c;
    c.APIBase = base;
    c.AccessToken = "acc";
    c.UserID = 7;
    EXPECT_FALSE(store().Save(c));
    auto& run = fresh();
    if (!language.empty()) run.env.vars["TOLLVANE_LANG"] = language;
    run.clients.requestTimeout = std::chrono::milliseconds(1500);
    EXPECT_EQ(app::Main(run.ctx, {"auth", "status"}), 1);
    return run.err.str();
  }
};

TEST_F(ServiceFailureTest, TransportFailuresAndAnswersThatAreNotJSONAreSaidInOneSentence) {
  testsupport::RefusingLoopbackPort refusing;
  SilentLoopbackPort silent;
  const std::string at = "127.0.0.1:" + std::to_string(svc.port());
  struct Case {
    std::string name;
    std::string base;
    std::optional<FakeReply> status;  // the service's answer to /api/status
    std::string sentence;
    std::string chain;  // how the line after it starts
  };
  const std::vector<Case> cases = {
      {"refused", "http://" + refusing.address(), std::nullopt,
       "could not connect to the Tollvane service at " + refusing.address() + ": connection refused",
       "fetch system status: http request: Get \"http://" + refusing.address() + "/api/status\": "},
      {"a name that does not resolve", "http://no-such-host.invalid", std::nullopt,
       "could not connect to the Tollvane service at no-such-host.invalid: host name not found",
       "fetch system status: http request: Get \"http://no-such-host.invalid/api/status\": "},
      {"no answer in time", "http://" + silent.address(), std::nullopt,
       "the Tollvane service at " + silent.address() + " did not answer in time",
       "fetch system status: http request: Get \"http://" + silent.address() + "/api/status\": "},
      {"TLS to a plain HTTP server", "https://" + at, std::nullopt,
       "could not connect to the Tollvane service at " + at + ": the secure connection failed",
       "fetch system status: http request: Get \"https://" + at + "/api/status\": "},
      {"a sign-in page in its place", svc.url(),
       FakeReply{200, {{"Content-Type", "text/html"}}, "\n<!DOCTYPE html><html><title>Wi-Fi sign-in</title></html>"},
       at + " answered with a web page, not the service's JSON: a sign-in page of the network or a proxy?",
       "fetch system status: decode response: invalid JSON: "},
      {"an empty answer", svc.url(), FakeReply{200, {{"Content-Type", "application/json"}}, ""},
       at + " answered with an empty reply, not the service's JSON", "fetch system status: decode response: "},
      {"JSON cut short", svc.url(),
       FakeReply{200, {{"Content-Type", "application/json"}}, R"({"success":true,"data":{"quota_per_unit":)"},
       at + " answered with JSON that stops before its end: the answer was cut short",
       "fetch system status: decode response: invalid JSON: "},
      {"something else", svc.url(), FakeReply{200, {{"Content-Type", "text/plain"}}, "OK"},
       at + " answered with something other than the service's JSON",
       "fetch system status: decode response: invalid JSON: "},
      {"the connection closed without an answer", svc.url(), FakeReply{.drop = true},
       "the connection to the Tollvane service at " + at + " broke off before its answer was complete",
       "fetch system status: http request: Get \"http://" + at + "/api/status\": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.status) svc.route("GET", "/api/status", *c.status);
    const std::string err = statusError(c.base);
    const auto eol = err.find('\n');
    ASSERT_NE(eol, std::string::npos) << err;
    EXPECT_EQ(err.substr(0, eol), "Error: " + c.sentence) << err;
    EXPECT_EQ(err.substr(eol + 1, 2 + c.chain.size()), "  " + c.chain) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  }
  // A refusal the service itself answers stays as it was: one line.
  svc.route("GET", "/api/status", FakeReply::JSON({{"success", true}, {"data", {{"quota_per_unit", 500000}}}}));
  svc.route("GET", "/api/user/self", FakeReply::Text("upstream down", 502));
  EXPECT_EQ(statusError(svc.url()), "Error: fetch user: tollvane api 502: upstream down\n");
}

// The sentence is in the interface language; the chain stays as it is.
TEST_F(ServiceFailureTest, TheSentenceIsInTheInterfaceLanguage) {
  testsupport::RefusingLoopbackPort refusing;
  svc.route("GET", "/api/status", FakeReply{200, {{"Content-Type", "text/html"}}, "<html></html>"});
  const std::string at = "127.0.0.1:" + std::to_string(svc.port());
  struct Case {
    std::string language, base, line;
  };
  const std::vector<Case> cases = {
      {"ja", "http://" + refusing.address(),
       "エラー: " + refusing.address() + " の Tollvane サービスに接続できませんでした: 接続が拒否されました"},
      {"de", svc.url(),
       "Fehler: " + at +
           " antwortete mit einer Webseite statt mit dem JSON des Dienstes: eine Anmeldeseite des Netzwerks oder "
           "ein Proxy?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const std::string err = statusError(c.base, c.language);
    EXPECT_EQ(err.substr(0, err.find('\n')), c.line) << err;
    EXPECT_NE(err.find("\n  fetch system status: "), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace tollvane::testing_env
