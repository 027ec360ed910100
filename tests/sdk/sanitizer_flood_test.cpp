// The sanitizer under a flood of local clients that take every connection
// it serves: it stays reachable.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/http.h"
#include "base/platform/descriptors.h"
#include "base/revproxy.h"
#include "sdk/sanitizer/server.h"
#include "tests/support/fake_service.h"
#include "tests/support/raw_conn.h"
#include "tests/support/temp_dir.h"

namespace tollvane::sanitizer {
namespace {

using namespace std::chrono_literals;

// More clients than it serves at once send a head and part of a body: its
// health and status routes answer at once all the same, and a request gets
// the 503 at once instead of waiting behind them in the listen queue.
TEST(SanitizerFlood, ItsOwnRoutesAnswerWhileEveryConnectionIsTaken) {
  testsupport::ProcessHome home;
  const std::size_t cap = base::revproxy::connectionCapFor(platform::raiseOpenFileLimit());
  testsupport::FakeService relay(testsupport::FakeService::Options{.defaults = false});
  relay.route("POST", "/v1/messages", testsupport::FakeReply::Text("relayed"));
  auto server =
      Server::New(Config{.Listen = "127.0.0.1:0", .UpstreamBase = relay.url(), .Logger = [](std::string_view) {}});
  ASSERT_TRUE(server.ok()) << server.error().message();
  auto address = (*server)->Listen();
  ASSERT_TRUE(address.ok());
  std::stop_source stop;
  auto serving =
      std::async(std::launch::async, [&] { return (*server)->Serve(base::Context().withStop(stop.get_token())); });
  const std::uint16_t port = static_cast<std::uint16_t>(std::stoi(address->substr(address->rfind(':') + 1)));

  std::vector<std::unique_ptr<testsupport::RawConn>> stalled;
  for (std::size_t i = 0; i < cap + 50; ++i) {
    stalled.push_back(std::make_unique<testsupport::RawConn>(port, 30s));
    ASSERT_TRUE(stalled.back()->connected()) << i;
    (void)stalled.back()->send("POST /v1/messages HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n{\"a\":");
  }
  base::http::Client client(base::http::ClientOptions{.timeout = 20s, .noProxy = true});
  struct Case {
    const char* what;
    base::http::Request req;
    int status;
    std::string body;
  };
  Case cases[] = {
      {"health", base::http::Request("GET", "http://" + *address + "/__sanitizer/health"), 200, "ok"},
      {"a request", base::http::Request("POST", "http://" + *address + "/v1/messages", "{}"), 503,
       "server busy: too many connections\n"},
      {"status", base::http::Request("GET", "http://" + *address + "/__sanitizer/status"), 200, ""},
  };
  for (auto& c : cases) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = client.send(base::Context(), c.req, 1 << 20);
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message();
    EXPECT_EQ(r->status, c.status) << c.what;
    if (!c.body.empty()) {
      EXPECT_EQ(r->body, c.body) << c.what;
    }
    // The functional bound is 1 s; this allows for a loaded machine, and
    // the stalled bodies would hold the queue for 10 s.
    EXPECT_LT(took, 3s) << c.what;
  }
  stalled.clear();
  stop.request_stop();
  EXPECT_FALSE(serving.get());
}

}  // namespace
}  // namespace tollvane::sanitizer
