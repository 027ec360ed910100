// `tollvane seller` as the built program: exit statuses and the error line,
// and an interrupt while the Codex device flow polls (the flow reports the
// cancel and ends with status 130, having mounted nothing).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/platform/process.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::FakeService;

class SellerE2E : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  FakeService svc;
  platform::Env env;
  fs::path configDir() const { return dir / "xdg" / "tollvane"; }

  void SetUp() override {
    fs::create_directories(dir / "home");
    fs::create_directories(configDir());
    env = {{"PATH", "/usr/bin:/bin"},
           {"HOME", (dir / "home").string()},
           {"XDG_CONFIG_HOME", (dir / "xdg").string()},
           {"TOLLVANE_NO_UPDATE_CHECK", "1"},
           {"TOLLVANE_LANG", "en"}};
    ASSERT_FALSE(base::writeFileAtomic(configDir() / "credentials.json",
                                       "{\n  \"api_base\": \"" + svc.url() + "\",\n  \"access_token\": \"acc\"\n}"));
    svc.route("GET", "/api/seller/eligibility", FakeReply::Envelope({{"eligible", true}}));
  }
  platform::SpawnOptions options(std::vector<std::string> args) const {
    platform::SpawnOptions opt;
    opt.argv = {TOLLVANE_BIN};
    opt.argv.insert(opt.argv.end(), args.begin(), args.end());
    opt.env = env;
    opt.in = platform::Stdio::Null;
    return opt;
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
    auto r = platform::run(options(c.args), 30s);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status.shellStatus(), c.status) << c.args.back();
    if (c.args.back() == "--help") {
      EXPECT_NE(r->err.find("-no-browser"), std::string::npos);
    } else {
      EXPECT_EQ(r->err, c.err);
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
  auto opt = options({"seller", "add-oauth", "codex", "--name", "n", "--models", "m", "--no-browser"});
  opt.out = platform::Stdio::Pipe;
  opt.err = platform::Stdio::Null;
  auto child = platform::spawn(opt);
  ASSERT_TRUE(child.ok()) << child.error().message();
  ASSERT_EQ(polled->get_future().wait_for(30s), std::future_status::ready);
  ASSERT_FALSE(child->signal(SIGINT));
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(child->stdoutFd(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  auto st = child->wait();
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->shellStatus(), 130);
  EXPECT_NE(out.find("    Code: AB-12\n"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 17), "Login cancelled.\n") << out;
}

}  // namespace
}  // namespace tollvane
