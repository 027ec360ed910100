// `tollvane seller` as the built program: exit statuses and the error line,
// and an interrupt while the Codex device flow polls (the flow reports the
// cancel and ends with status 130, having mounted nothing).
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/platform/process.h"
#include "tests/e2e/tollvane_fixture.h"
#include "tests/support/fake_service.h"

namespace tollvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::FakeReply;

class SellerE2E : public testsupport::TollvaneTest {
 protected:
  void SetUp() override {
    runner.setEnv("TOLLVANE_LANG", "en");
    runner.writeConfig("credentials.json", "{\n  \"api_base\": \"" + svc.url() + "\",\n  \"access_token\": \"acc\"\n}");
    svc.route("GET", "/api/seller/eligibility", FakeReply::Envelope({{"eligible", true}}));
  }
};

TEST_F(SellerE2E, StatusesWithoutATerminal) {
  svc.route("GET", "/api/seller/channel", FakeReply::Envelope({{"items", base::ojson::array()}}));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{"seller", "list"}, 0, ""},
           {{"seller", "remove", "5"},
            1,
            "Error: Refusing to revoke without confirmation; pass -y to revoke non-interactively.\n"},
           {{"seller", "add-oauth", "codex", "--help"}, 0, ""},
           {{"seller"}, 1, "Error: missing subcommand (try 'tollvane seller help')\n"},
       }) {
    auto r = runner.run(c.args);
    EXPECT_EQ(r.status.shellStatus(), c.status) << c.args.back();
    if (c.args.back() == "--help") {
      EXPECT_NE(r.err.find("-no-browser"), std::string::npos);
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

TEST_F(SellerE2E, InterruptWhileCodexPollsEndsWith130) {
  svc.route(
      "POST", "/api/seller/codex/device/start",
      FakeReply::Envelope(
          {{"flow_id", "f"}, {"user_code", "AB-12"}, {"verification_uri", "https://auth.example/d"}, {"interval", 1}}));
  // The test signals once the program is polling, whatever the machine's pace.
  auto polled = std::make_shared<std::promise<void>>();
  auto once = std::make_shared<std::once_flag>();
  svc.route("POST", "/api/seller/codex/device/poll", [polled, once](const testsupport::RecordedRequest&) {
    std::call_once(*once, [&] { polled->set_value(); });
    return FakeReply::EnvelopeError("waiting", "pending");
  });
  auto opt = runner.options({"seller", "add-oauth", "codex", "--name", "n", "--models", "m", "--no-browser"});
  opt.out = platform::Stdio::Pipe;
  opt.err = platform::Stdio::Null;
  auto child = runner.start(opt);
  ASSERT_TRUE(child);
  ASSERT_EQ(polled->get_future().wait_for(30s), std::future_status::ready);
  ASSERT_FALSE(child->signal(SIGINT));
  std::string out;
  EXPECT_TRUE(child.readOut(out));
  auto st = child.wait();
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->shellStatus(), 130);
  EXPECT_NE(out.find("    Code: AB-12\n"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 17), "Login cancelled.\n") << out;
}

}  // namespace
}  // namespace tollvane
