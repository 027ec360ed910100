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
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "account_fixture.h"
#include "base/json.h"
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
  // The words run against `base` as the signed-in user; what they printed.
  Outcome runAgainst(const std::string& base, const app::Words& words, const std::string& language = "",
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(1500)) {
    config::Credentials c;
    c.APIBase = base;
    c.AccessToken = "acc";
    c.UserID = 7;
    EXPECT_FALSE(store().Save(c));
    auto& run = fresh();
    if (!language.empty()) run.env.vars["TOLLVANE_LANG"] = language;
    run.clients.requestTimeout = timeout;
    const int status = app::Main(run.ctx, words);
    return {status, run.out.str(), run.err.str()};
  }
  // `auth status` against `base`; what it printed on standard error.
  std::string statusError(const std::string& base, const std::string& language = "",
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(1500)) {
    Outcome r = runAgainst(base, {"auth", "status"}, language, timeout);
    EXPECT_EQ(r.status, 1);
    return r.err;
  }
  // The details of the failed rows of `doctor --format=json`, by name.
  std::map<std::string, std::string> doctorFailures(const std::string& base, std::chrono::milliseconds timeout) {
    Outcome r = runAgainst(base, {"doctor", "claude", "--format=json"}, "", timeout);
    EXPECT_EQ(r.status, 1) << r.err;
    std::map<std::string, std::string> rows;
    auto doc = base::parseJSON(r.out);
    if (!doc.ok()) {
      ADD_FAILURE() << r.out;
      return rows;
    }
    for (const auto& row : (*doc)["checks"])
      if (row.value("status", "") == "fail") rows[row.value("name", "")] = row.value("detail", "");
    return rows;
  }
};

// Every command that asks the service says its failure the same way: `auth
// status` and `token list` on their error line, `doctor` in its rows, and
// the desktop app's machine record as the cause after its code. A web page
// is never shown, whatever its status.
TEST_F(ServiceFailureTest, TransportFailuresAndAnswersThatAreNotJSONAreSaidInOneSentence) {
  testsupport::RefusingLoopbackPort refusing;
  SilentLoopbackPort silent;
  const std::string at = "127.0.0.1:" + std::to_string(svc.port());
  const std::string page =
      "\n<!DOCTYPE html><html><head><title>Wi-Fi sign-in</title></head><body>Accept the terms</body></html>";
  const std::string missing = "<!DOCTYPE html><html><title>404 Not Found</title><h1>Not Found</h1></html>";
  struct Case {
    std::string name;
    std::string base;
    std::optional<FakeReply> reply;  // the service's answer to every request
    std::string sentence;
    std::string chain;  // how the line after it starts
    std::string cause;  // the machine record's
    std::chrono::milliseconds timeout = std::chrono::milliseconds(1500);
  };
  const std::vector<Case> cases = {
      {"refused", "http://" + refusing.address(), std::nullopt,
       "could not connect to the Tollvane service at " + refusing.address() + ": connection refused",
       "fetch system status: http request: Get \"http://" + refusing.address() + "/api/status\": ", "refused"},
      {"a name that does not resolve", "http://no-such-host.invalid", std::nullopt,
       "could not connect to the Tollvane service at no-such-host.invalid: host name not found",
       "fetch system status: http request: Get \"http://no-such-host.invalid/api/status\": ", "host_not_found"},
      // A port that never answers: any time-out shows it, a short one keeps
      // the table quick.
      {"no answer in time", "http://" + silent.address(), std::nullopt,
       "the Tollvane service at " + silent.address() + " did not answer in time",
       "fetch system status: http request: Get \"http://" + silent.address() + "/api/status\": ", "timeout",
       std::chrono::milliseconds(300)},
      {"TLS to a plain HTTP server", "https://" + at, std::nullopt,
       "could not connect to the Tollvane service at " + at + ": the secure connection failed",
       "fetch system status: http request: Get \"https://" + at + "/api/status\": ", "tls"},
      {"a sign-in page in its place", svc.url(), FakeReply{200, {{"Content-Type", "text/html"}}, page},
       at + " answered with a web page, not the service's JSON: a sign-in page of the network or a proxy?",
       "fetch system status: decode response: invalid JSON: ", "web_page"},
      {"a web page with status 404", svc.url(), FakeReply{404, {{"Content-Type", "text/html"}}, missing},
       at + " answered with a web page and status 404, not the service's JSON",
       "fetch system status: tollvane api 404: a web page", "web_page"},
      {"an empty answer", svc.url(), FakeReply{200, {{"Content-Type", "application/json"}}, ""},
       at + " answered with an empty reply, not the service's JSON", "fetch system status: decode response: ", "empty"},
      {"an empty answer with status 502", svc.url(), FakeReply{502, {}, ""},
       at + " answered with an empty reply and status 502, not the service's JSON",
       "fetch system status: tollvane api 502: ", "empty"},
      {"JSON cut short", svc.url(),
       FakeReply{200, {{"Content-Type", "application/json"}}, R"({"success":true,"data":{"quota_per_unit":)"},
       at + " answered with JSON that stops before its end: the answer was cut short",
       "fetch system status: decode response: invalid JSON: ", "cut_short"},
      {"something else", svc.url(), FakeReply{200, {{"Content-Type", "text/plain"}}, "OK"},
       at + " answered with something other than the service's JSON",
       "fetch system status: decode response: invalid JSON: ", "not_json"},
      {"the connection closed without an answer", svc.url(), FakeReply{.drop = true},
       "the connection to the Tollvane service at " + at + " broke off before its answer was complete",
       "fetch system status: http request: Get \"http://" + at + "/api/status\": ", "lost"},
  };
  // Nothing a web page held reaches the user.
  auto showsNoPage = [](const std::string& text) {
    return text.find("DOCTYPE") == std::string::npos && text.find("<html") == std::string::npos &&
           text.find("Accept the terms") == std::string::npos && text.find("Not Found<") == std::string::npos;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply)
      for (const char* path : {"/api/status", "/api/user/self", "/api/token/"}) svc.route("GET", path, *c.reply);
    // auth status: the sentence, then the chain.
    const std::string err = statusError(c.base, "", c.timeout);
    const auto eol = err.find('\n');
    ASSERT_NE(eol, std::string::npos) << err;
    EXPECT_EQ(err.substr(0, eol), "Error: " + c.sentence) << err;
    EXPECT_EQ(err.substr(eol + 1, 2 + c.chain.size()), "  " + c.chain) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_TRUE(showsNoPage(err)) << err;
    // token list: the same sentence, never the page.
    Outcome tokens = runAgainst(c.base, {"token", "list"}, "", c.timeout);
    EXPECT_EQ(tokens.status, 1);
    EXPECT_EQ(tokens.out, "");
    EXPECT_EQ(tokens.err.substr(0, tokens.err.find('\n')), "Error: " + c.sentence) << tokens.err;
    EXPECT_EQ(std::count(tokens.err.begin(), tokens.err.end(), '\n'), 2) << tokens.err;
    EXPECT_TRUE(showsNoPage(tokens.err)) << tokens.err;
    // doctor: each row that asked the service says it in the same words.
    const auto rows = doctorFailures(c.base, c.timeout);
    for (const char* row : {"session authenticated", "relay token mintable", "backend reachable"}) {
      auto it = rows.find(row);
      ASSERT_NE(it, rows.end()) << row;
      EXPECT_EQ(it->second, c.sentence) << row;
    }
    // The desktop app's balance record: the cause after its code.
    Outcome machine = runAgainst(c.base, {"auth", "status", "--format=json", "--include-balance"}, "", c.timeout);
    EXPECT_EQ(machine.status, 1);
    EXPECT_EQ(machine.out, "");
    EXPECT_EQ(machine.err, "Error: TOLLVANE_STATUS_ERROR:unavailable:" + c.cause + "\n");
  }
  // A refusal the service itself answers in words stays as it was: one line
  // with its status and reason, the service's error for the desktop app.
  svc.route("GET", "/api/status", FakeReply::JSON({{"success", true}, {"data", {{"quota_per_unit", 500000}}}}));
  svc.route("GET", "/api/user/self", FakeReply::Text("upstream down", 502));
  svc.route("GET", "/api/token/", FakeReply::Text("upstream down", 502));
  EXPECT_EQ(statusError(svc.url()), "Error: fetch user: tollvane api 502: upstream down\n");
  EXPECT_EQ(runAgainst(svc.url(), {"token", "list"}).err, "Error: tollvane api 502: upstream down\n");
  EXPECT_EQ(runAgainst(svc.url(), {"auth", "status", "--format=json", "--include-balance"}).err,
            "Error: TOLLVANE_STATUS_ERROR:unavailable:service_error\n");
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
