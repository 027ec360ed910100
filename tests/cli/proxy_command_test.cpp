#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/platform/process.h"
#include "cli/cmd/proxy/configure.h"
#include "cli/cmd/proxy/pid_file.h"
#include "cli/cmd/proxy/proxy.h"
#include "cli/cmd/proxy/status_render.h"
#include "cli/internal/cliout/human.h"
#include "sdk/sanitizer/file_config.h"
#include "tests/cli/fake_context.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace tollvane::cmd::proxy {
namespace {

using testing_env::FakeContext;
using testsupport::FakeReply;
using testsupport::FakeService;

class ProxyCommand : public ::testing::Test {
 protected:
  testsupport::TempHome home;
  std::filesystem::path pidPath() const { return home.configDir() / "sanitizer.pid"; }
  void writePID(const std::string& text) { ASSERT_FALSE(base::writeFileAtomic(pidPath(), text)); }
};

TEST_F(ProxyCommand, DispatchErrors) {
  struct Case {
    app::Words words;
    std::string error;  // empty: success
  };
  const std::vector<Case> cases = {
      {{}, "missing subcommand\n\n" + usageText()},
      {{"restart"}, "unknown 'proxy' subcommand \"restart\"\n\n" + usageText()},
      {{"start", "extra"}, "unexpected positional arguments: [extra]"},
      {{"start", "--listen="}, "--listen cannot be empty"},
      {{"stop", "now"}, "unexpected positional arguments: [now]"},
      {{"status", "x", "y"}, "unexpected positional arguments: [x y]"},
      {{"--help"}, ""},
      {{"help"}, ""},
  };
  for (const Case& c : cases) {
    FakeContext f{home};
    base::Error e = proxy::Run(f.ctx, c.words);
    if (c.error.empty()) {
      EXPECT_FALSE(e) << e.message();
      EXPECT_EQ(f.out.str(), usageText() + "\n");
    } else {
      ASSERT_TRUE(e);
      EXPECT_EQ(e.message(), c.error);
    }
  }
  FakeContext f{home};
  base::Error bad = proxy::Run(f.ctx, {"start", "--bogus"});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad.message(), "flag provided but not defined: -bogus\n\n" + usageText());
}

TEST_F(ProxyCommand, HumanUnits) {
  const std::vector<std::pair<std::int64_t, std::string>> durations = {
      {0, "0s"}, {59, "59s"}, {60, "1m"}, {3599, "59m"}, {3600, "1h"}, {86399, "23h"}, {86400, "1d"}};
  for (const auto& [s, want] : durations) EXPECT_EQ(cliout::humanDuration(std::chrono::seconds(s)), want) << s;
  const std::vector<std::pair<std::int64_t, std::string>> sizes = {
      {0, "0 B"},          {1023, "1023 B"},       {1024, "1.0 KB"},         {1536, "1.5 KB"},
      {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}, {1073741823, "1024.0 MB"}};
  for (const auto& [n, want] : sizes) EXPECT_EQ(humanBytes(n), want) << n;
}

// The status record decodes by the wire rules: null leaves a member empty,
// and a member of the wrong type (a fraction or a boolean for a count, a
// count past int64) shows the raw body instead of a made-up number.
TEST_F(ProxyCommand, StatusRecordDecodesByTheWireRules) {
  const std::string head = "Sanitizer proxy\n";
  struct Case {
    std::string body;
    std::string listenLine;  // "" for the raw line
  };
  for (const Case& c : std::vector<Case>{
           {R"({"listen":"127.0.0.1:1","uptime_seconds":61})", "  listen:     127.0.0.1:1\n"},
           {R"({"listen":null,"uptime_seconds":null})", "  listen:     \n"},
           {R"({"listen":"a","extra":[1]})", "  listen:     a\n"},
           {R"({"listen":5})", ""},
           {R"({"uptime_seconds":1.5})", ""},
           {R"({"requests":true})", ""},
           {R"({"bytes_in":18446744073709551615})", ""},
           {R"({"mapping_size":"3"})", ""},
           {R"([1])", ""},
       }) {
    std::ostringstream out;
    renderSanitizerStatus(out, c.body);
    if (c.listenLine.empty()) {
      EXPECT_EQ(out.str(), "Sanitizer proxy (raw): " + c.body + "\n");
    } else {
      EXPECT_EQ(out.str().substr(0, head.size() + c.listenLine.size()), head + c.listenLine) << c.body;
    }
  }
}

TEST_F(ProxyCommand, PIDFileReading) {
  struct Case {
    std::string text;
    bool present;
    int pid;
    std::string address;
  };
  const std::vector<Case> cases = {
      {"123 127.0.0.1:8888\n", true, 123, "127.0.0.1:8888"},
      {"  77\n", true, 77, ""},
      {"0 127.0.0.1:1\n", false, 0, ""},
      {"-5 127.0.0.1:1\n", false, 0, ""},
      {"abc 127.0.0.1:1\n", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const Case& c : cases) {
    writePID(c.text);
    const PIDRecord r = readPIDFile(config::Store(home.configDir()));
    EXPECT_EQ(r.present, c.present) << c.text;
    if (c.present) {
      EXPECT_EQ(r.pid, c.pid);
      EXPECT_EQ(r.address, c.address);
    }
  }
  std::filesystem::remove(pidPath());
  EXPECT_FALSE(readPIDFile(config::Store(home.configDir())).present);
  EXPECT_FALSE(IsRunning(config::Store(home.configDir())));
}

TEST_F(ProxyCommand, StopNeverSignalsAnUnprovenProcess) {
  // A live process that is not the proxy: its pid is recorded, but its
  // address answers nothing (or there is no address and it runs another program).
  auto bystander = platform::spawn({.argv = {"sleep", "30"}, .in = platform::Stdio::Null});
  ASSERT_TRUE(bystander.ok());
  const int pid = bystander->pid();
  for (const std::string& record : {std::to_string(pid) + " 127.0.0.1:1\n", std::to_string(pid) + "\n"}) {
    writePID(record);
    FakeContext f{home};
    EXPECT_FALSE(proxy::Run(f.ctx, {"stop"}));
    EXPECT_EQ(f.out.str(), "Sanitizer proxy was not running; cleaned up stale PID file.\n") << record;
    EXPECT_FALSE(std::filesystem::exists(pidPath()));
    EXPECT_TRUE(platform::isAlive(pid)) << "a bare pid was signalled: " << record;
  }
  FakeContext none{home};
  EXPECT_FALSE(proxy::Run(none.ctx, {"stop"}));
  EXPECT_EQ(none.out.str(), "Sanitizer proxy is not running (no PID file).\n");
  (void)bystander->kill();
  (void)bystander->wait();
}

TEST_F(ProxyCommand, IsRunningDropsARecordWhoseAddressIsDead) {
  writePID(std::to_string(platform::currentPid()) + " 127.0.0.1:1\n");
  EXPECT_FALSE(IsRunning(config::Store(home.configDir())));
  EXPECT_FALSE(std::filesystem::exists(pidPath()));
  writePID(std::to_string(platform::currentPid()) + "\n");
  EXPECT_TRUE(IsRunning(config::Store(home.configDir()))) << "without an address the pid's liveness decides";
}

TEST_F(ProxyCommand, StatusAgainstOtherServices) {
  FakeService other(FakeService::Options{.defaults = false});
  const std::string addr = "127.0.0.1:" + std::to_string(other.port());

  other.route("GET", "/__sanitizer/status", [](const testsupport::RecordedRequest&) {
    FakeReply r = FakeReply::Text("<html>hello</html>");
    r.headers = {{"Content-Type", "text/html"}};
    return r;
  });
  FakeContext html{home};
  base::Error e = proxy::Run(html.ctx, {"status", "--listen", addr});
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "service at " + addr + " is not the Tollvane sanitizer");
  EXPECT_EQ(html.err.str(), "Port " + addr +
                                " is responding, but not with the Tollvane sanitizer (got HTTP 200, content-type "
                                "\"text/html\").\nSomething else is bound to that port — pick another with --listen "
                                "127.0.0.1:<port>,\nor stop the other service. 'lsof -iTCP:" +
                                std::to_string(other.port()) + " -sTCP:LISTEN' will name it on macOS/Linux.\n");

  other.route("GET", "/__sanitizer/status", FakeReply::JSON({{"listen", 5}}));
  FakeContext raw{home};
  EXPECT_FALSE(proxy::Run(raw.ctx, {"status", "--listen", addr}));
  EXPECT_EQ(raw.out.str(), "Sanitizer proxy (raw): {\"listen\":5}\n");

  other.route("GET", "/__sanitizer/status",
              FakeReply::JSON({{"listen", "127.0.0.1:8888"},
                               {"upstream", "https://api.example"},
                               {"uptime_seconds", 3700},
                               {"requests", 12},
                               {"sanitised_requests", 3},
                               {"bytes_in", 1536},
                               {"bytes_out", 2 * 1048576},
                               {"mapping_size", 4}}));
  FakeContext ok{home};
  writePID(std::to_string(platform::currentPid()) + " " + addr + "\n");
  EXPECT_FALSE(proxy::Run(ok.ctx, {"status"})) << "the address comes from the PID file";
  EXPECT_EQ(ok.out.str(),
            "Sanitizer proxy\n"
            "  listen:     127.0.0.1:8888\n"
            "  upstream:   https://api.example\n"
            "  uptime:     1h\n"
            "  requests:   12\n"
            "  sanitised:  3\n"
            "  transfer:   1.5 KB in / 2.0 MB out\n"
            "  mappings:   4 entries\n");

  FakeContext down{home};
  base::Error gone = proxy::Run(down.ctx, {"status", "--listen", "127.0.0.1:1"});
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone.message(), "sanitizer proxy is not running at 127.0.0.1:1");
  EXPECT_EQ(down.err.str(), "Sanitizer proxy is not running.\nStart it with: tollvane proxy start\n");
}

TEST_F(ProxyCommand, StartRefusesAnExplicitPortThatIsTaken) {
  FakeService other(FakeService::Options{.defaults = false});
  const std::string port = std::to_string(other.port());
  FakeContext f{home};
  base::Error e = proxy::Run(f.ctx, {"start", "--listen", "127.0.0.1:" + port, "--detach=false"});
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "listen 127.0.0.1:" + port +
                             " is held by another process; pick a different --listen or stop the foreign service "
                             "('lsof -iTCP:" +
                             port + " -sTCP:LISTEN' will name it)");
}

TEST_F(ProxyCommand, StartReportsACorruptConfigAndLeavesItAlone) {
  const std::string corrupt = "{\"disabled\": [";
  ASSERT_FALSE(base::writeFileAtomic(home.configDir() / "sanitizer.json", corrupt));
  FakeContext f{home};
  base::Error e = proxy::Run(f.ctx, {"start", "--listen", "127.0.0.1:0", "--detach=false"});
  ASSERT_TRUE(e);
  EXPECT_NE(e.message().find((home.configDir() / "sanitizer.json").string()), std::string::npos) << e.message();
  EXPECT_EQ(*base::readFile(home.configDir() / "sanitizer.json"), corrupt);
  EXPECT_FALSE(std::filesystem::exists(pidPath()));
}

TEST_F(ProxyCommand, ConfigureRewritesTheListsAndSkipsRefusedPatterns) {
  sanitizer::FileConfig before;
  before.Disabled = {"not_a_detector"};
  before.CustomPatterns = {{"ticket", "TCK-[0-9]+"}};
  ASSERT_FALSE(sanitizer::SaveFileConfig(before, home.configDir()));

  FakeContext f{home};
  std::vector<std::string> checked;
  for (const auto& n : sanitizer::AllBuiltinNames()) {
    if (n != "groq_key" && n != "luhn_credit_card") checked.push_back(n);
  }
  f.prompter.many = {checked};
  f.prompter.answers = {true, true, true, false};
  // A refused pattern, then an existing name whose expression is kept (the
  // default taken), then a new one.
  f.prompter.lines = {std::string("bad"),        std::string("([unclosed"), std::string("ticket"),
                      std::string("TCK-[0-9]+"), std::string("order"),      std::string("ORD-[0-9]{4}")};
  ASSERT_FALSE(proxy::Run(f.ctx, {"configure"}));
  const std::string out = f.out.str();
  EXPECT_NE(out.find("Invalid regex \"([unclosed\": error parsing regexp: "), std::string::npos) << out;
  EXPECT_NE(out.find("— skipped."), std::string::npos);
  EXPECT_NE(out.find("(pattern \"ticket\" already exists with regex \"TCK-[0-9]+\" — entering a new value will "
                     "replace it)"),
            std::string::npos);
  EXPECT_NE(out.find("→ replaced pattern \"ticket\"."), std::string::npos);
  EXPECT_NE(out.find("→ added pattern \"order\"."), std::string::npos);
  EXPECT_NE(out.find("Saved → " + (home.configDir() / "sanitizer.json").string()), std::string::npos);
  EXPECT_EQ(out.find("currently running"), std::string::npos);

  auto after = sanitizer::LoadFileConfig(home.configDir());
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->Disabled, std::vector<std::string>{"groq_key"});
  EXPECT_EQ(after->Enabled, std::vector<std::string>{"chinese_id"});
  ASSERT_EQ(after->CustomPatterns.size(), 2u);
  EXPECT_EQ(after->CustomPatterns[0].Name + " = " + after->CustomPatterns[0].Regex, "ticket = TCK-[0-9]+");
  EXPECT_EQ(after->CustomPatterns[1].Name + " = " + after->CustomPatterns[1].Regex, "order = ORD-[0-9]{4}");
}

TEST_F(ProxyCommand, ConfigureCancelledSavesNothing) {
  FakeContext f{home};
  f.prompter.many = {base::Result<std::vector<std::string>>(base::Error::New("cancelled"))};
  base::Error e = proxy::Run(f.ctx, {"configure"});
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "cancelled");
  EXPECT_FALSE(std::filesystem::exists(home.configDir() / "sanitizer.json"));
}

TEST_F(ProxyCommand, DetectorDescriptionsFallBackToEnglish) {
  EXPECT_EQ(builtinDetectorDesc("pem_private_key"), "PEM-encoded private key block");
  EXPECT_EQ(builtinDetectorDesc("huggingface_key"), "HuggingFace access token (hf_)");
}

}  // namespace
}  // namespace tollvane::cmd::proxy
