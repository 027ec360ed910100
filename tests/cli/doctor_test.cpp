// `doctor` against the fake service: every check's outcomes, the exact JSON
// record, the human table with and without colour, and the word rules.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "base/flags.h"
#include "base/json.h"
#include "cli/cmd/doctor/doctor.h"
#include "cli/internal/tools/tool.h"
#include "sdk/config/config.h"
#include "temp_env.h"
#include "tests/support/fake_service.h"
#include "tests/support/raw_conn.h"

namespace tollvane::cmd {
namespace {

using testsupport::FakeReply;
namespace fs = std::filesystem;

// Fixture for a signed-in or signed-out `doctor` run. svc plays the account, relay and status
// endpoints; sanitizer is a second server, so its health check can fail on its own. Tests script
// the fakes, call signIn if credentials are wanted, then run, and read the result back from f.out.
class DoctorTest : public testing_env::TempConfigEnv {
 public:
  testsupport::FakeService svc;
  testsupport::FakeService sanitizer{testsupport::FakeService::Options{.defaults = false}};
  testing_env::FakeContext f{home_};
  fs::path bin;

  // The service's answers when every check passes.
  static void seed(testsupport::FakeService& s) {
    // These values come back in the expected rows: 500000 as "quota_per_unit=500000", ann and 7 as
    // "logged in as ann (id=7)". Of the two tokens, status 1 counts as enabled and status 2 does
    // not, giving "1 enabled / 2 total".
    s.route("GET", "/api/status", FakeReply::Envelope({{"quota_per_unit", 500000}}));
    s.route("GET", "/api/user/self", FakeReply::Envelope({{"id", 7}, {"username", "ann"}}));
    s.setTokens({{{"id", 4}, {"status", 1}, {"name", "default"}, {"key", "sk-4"}},
                 {{"id", 5}, {"status", 2}, {"name", "old"}, {"key", "sk-5"}}});
  }

  void SetUp() override {
    TempConfigEnv::SetUp();
    // Only our own folder on the search path: the tool rows do not depend on
    // what this machine has installed.
    bin = home_.home() / "bin";
    fs::create_directories(bin);
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is made executable. The claude row needs an executable file of that name; the script has no
    // commands.
    std::ofstream(bin / "claude") << "#!/bin/sh\n";
    fs::permissions(bin / "claude", fs::perms::owner_all);
    f.env.vars["PATH"] = bin.string();
    seed(svc);
    sanitizer.route("GET", "/__sanitizer/health", FakeReply::Text("ok"));
  }

  // An empty relayKey stands for an account with no cached key, and an empty base means the
  // fixture's svc. Saving again replaces what the run reads, which lets a loop sign in anew
  // against a different fake.
  void signIn(const std::string& relayKey = "sk-4", const std::string& base = "") {
    config::Credentials c;
    c.APIBase = base.empty() ? svc.url() : base;
    c.AccessToken = "acc";
    c.UserID = 7;
    c.RelayKey = relayKey;
    ASSERT_FALSE(store().Save(c));
  }

  std::string sanitizerAddress() const { return sanitizer.url().substr(std::string("http://").size()); }

  // The sanitizer's address goes in as a callback, so a test can also act at the moment Doctor
  // asks for it. Output is appended to f.out, so a test that runs twice must clear the stream in
  // between.
  base::Error run(const app::Words& words) {
    return Doctor(f.ctx, words, [this] { return sanitizerAddress(); });
  }
  // Parses the whole stream as one document; text left from an earlier run would make the parse
  // fail.
  base::ojson report() const { return base::ojson::parse(f.out.str()); }
  // The check of the JSON report with this name.
  base::ojson check(const std::string& name) const {
    // The named copy keeps the report alive during the loop; ranging over report()["checks"]
    // directly could leave the loop with a reference into a destroyed temporary.
    const base::ojson r = report();
    for (const auto& c : r["checks"])
      if (c["name"] == name) return c;
    // A missing row comes back as JSON null, so a caller that is unsure of the row tests is_null()
    // before reading its fields.
    return nullptr;
  }
};

TEST_F(DoctorTest, SignedOutReportsOneFailedRow) {
  const base::Error err = run({"--format=json"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "doctor reported failures (see rows above)");
  EXPECT_EQ(f.out.str(), R"j({"version":1,"status":"fail","checks":[{"section":"Account","name":"credentials cached",)j"
                         R"j("status":"fail","detail":"not logged in","hint":"run 'tollvane auth login' first"}]})j"
                         "\n");
  // Without credentials the run ends after its first row: the gateway and tool rows are absent
  // too, and the service is not contacted.
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(DoctorTest, AllGreenWithOneToolIsExactJSON) {
  signIn();
  // Naming one tool gives seven rows: four for the account, two for the gateway and one for the
  // tool. The full string comparison also pins the order of keys and the final newline.
  ASSERT_FALSE(run({"claude", "--format=json"}));
  const std::string base = svc.url();
  EXPECT_EQ(
      f.out.str(),
      R"j({"version":1,"status":"ok","checks":[)j"
      R"j({"section":"Account","name":"credentials cached","status":"ok","detail":"user_id=7, base=)j" +
          base +
          R"j("},)j"
          R"j({"section":"Account","name":"session authenticated","status":"ok","detail":"logged in as ann (id=7)"},)j"
          R"j({"section":"Account","name":"relay token mintable","status":"ok","detail":"1 enabled / 2 total"},)j"
          R"j({"section":"Account","name":"relay key usable","status":"ok","detail":"accepted by /v1/models"},)j"
          R"j({"section":"Gateway","name":"backend reachable","status":"ok","detail":"quota_per_unit=500000"},)j"
          R"j({"section":"Gateway","name":"sanitizer proxy","status":"ok","detail":"listening on )j" +
          sanitizerAddress() +
          R"j("},)j"
          R"j({"section":"Tools on PATH","name":"claude","status":"ok","detail":")j" +
          (bin / "claude").string() + R"j("}]})j" + "\n");
  // The same server receives two kinds of credentials. The relay probe is sent once, with the
  // relay key as bearer and no user id, while the account call carries the access token; mixing
  // them up would still get an answer from the fake, hence the header checks.
  auto probe = svc.requests("GET", "/v1/models");
  ASSERT_EQ(probe.size(), 1u);
  EXPECT_EQ(probe[0].header("Authorization"), "Bearer sk-4");
  EXPECT_EQ(probe[0].header("Tollvane-User-Id"), "");
  EXPECT_EQ(svc.requests("GET", "/api/user/self")[0].header("Authorization"), "Bearer acc");
}

TEST_F(DoctorTest, EveryToolRowInDisplayOrder) {
  signIn();
  ASSERT_FALSE(run({"--format", "json"}));
  const auto checks = report()["checks"];
  // Six service rows plus 27 tools make 33, so tool i sits at index 6 + i.
  ASSERT_EQ(checks.size(), 33u);
  for (std::size_t i = 0; i < 27; ++i) {
    const auto& c = checks[6 + i];
    EXPECT_EQ(c["section"], "Tools on PATH");
    EXPECT_EQ(c["name"], tools::DisplayOrder()[i]);
  }
  EXPECT_EQ(checks[6]["status"], "ok");
  EXPECT_EQ(report()["status"], "warn") << "tools missing from the search path warn";
  const auto codex = check("codex");
  EXPECT_EQ(codex["status"], "warn");
  // A missing tool's row leaves the detail key out altogether instead of writing an empty string.
  EXPECT_FALSE(codex.contains("detail"));
  EXPECT_EQ(codex["hint"], (*tools::Lookup("codex"))->InstallHint);
}

// npm's global folder is asked for beside the service checks: this npm
// answers only once the sanitizer check, the last of them, has let it, and
// the report is the same as when asking in turn.
TEST_F(DoctorTest, NpmIsAskedWhileTheServiceIsChecked) {
  signIn();
  const fs::path prefix = home_.home() / "npm-prefix", gate = home_.home() / "gate";
  // Opening a FIFO blocks until its other end is opened too. The npm script therefore waits at its
  // read until the sanitizer callback writes, and the callback's open succeeds only while npm is
  // already running.
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  std::ofstream(bin / "npm") << "#!/bin/sh\nread go <'" << gate.string() << "'\necho '" << prefix.string() << "'\n";
  fs::permissions(bin / "npm", fs::perms::owner_all);
  fs::create_directories(prefix / "bin");
  std::ofstream(prefix / "bin" / "codex") << "#!/bin/sh\n";
  // This codex lies outside PATH, so its "ok" row can come only from the prefix that npm prints.
  fs::permissions(prefix / "bin" / "codex", fs::perms::owner_all);

  bool released = false;
  const base::Error err = Doctor(f.ctx, {"--format=json"}, [&] {
    // The blocking open runs on another thread so that the wait can be bounded. If npm were asked
    // only after the service checks, a direct open here would hang the test instead of failing it.
    auto opened = std::async(std::launch::async, [&] { std::ofstream(gate) << "go\n"; });
    released = opened.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!released) {
      // A non-blocking open for reading succeeds at once and gives the stuck writer its other end.
      // It stays open until the writer has finished, since writing to a FIFO without a reader
      // raises SIGPIPE.
      const int reader = ::open(gate.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer through
      opened.wait();
      ::close(reader);
    }
    return sanitizerAddress();
  });
  EXPECT_TRUE(released) << "npm was not being asked during the service checks";
  EXPECT_FALSE(err);
  const auto checks = report()["checks"];
  ASSERT_EQ(checks.size(), 33u);
  EXPECT_EQ(checks[5]["name"], "sanitizer proxy");
  EXPECT_EQ(checks[6]["name"], "claude");
  EXPECT_EQ(check("codex")["status"], "ok");
  EXPECT_EQ(check("codex")["detail"], (prefix / "bin" / "codex").string());
}

// One outcome of the service checks: what the fakes answer and the row it gives.
struct ServiceOutcome {
  std::string label;
  // Applied after the passing answers are in place, so a case scripts just the answer it changes.
  std::function<void(testsupport::FakeService& svc, testsupport::FakeService& sanitizer)> setup;
  // Name of the check to look up in the report, not its position.
  std::string row;
  std::string status;
  std::string detail;  // exact; "{host}" stands for the service's host and port
  std::string hint;
  // Status of the whole report, that is the worst row's; "fail" is also the one value for which
  // Doctor must return an error.
  std::string overall;
};

TEST_F(DoctorTest, ServiceCheckOutcomes) {
  const std::string relogin = "re-run 'tollvane auth login'";
  const std::string unexpected = "a network sign-in page or a proxy may be answering in its place";
  const std::vector<ServiceOutcome> cases = {
      {"self 401",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         // A 401 means the login itself is refused, so the row advises logging in again; the 500
         // in the next case carries no hint, as a new login would not cure it.
         svc.route("GET", "/api/user/self", FakeReply::JSON({{"message", "bad token"}}, 401));
       },
       "session authenticated", "fail", "tollvane api 401: bad token", relogin, "fail"},
      {"self 500",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         svc.route("GET", "/api/user/self", FakeReply::Text("boom", 500));
       },
       "session authenticated", "fail", "tollvane api 500: boom", "", "fail"},
      {"self envelope refused",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         // A refusal inside the envelope shows its message bare, without the "tollvane api 500:"
         // style of prefix used for HTTP errors, and still advises a new login.
         svc.route("GET", "/api/user/self", FakeReply::EnvelopeError("user banned"));
       },
       "session authenticated", "fail", "user banned", relogin, "fail"},
      {"no enabled key",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         // A list that loads but holds no enabled token is a warning; a list that cannot be
         // loaded, as in the next case, is a failure.
         svc.setTokens({{{"id", 5}, {"status", 2}, {"key", "sk-5"}}});
       },
       "relay token mintable", "warn", "1 token(s), 0 enabled",
       "mint one with 'tollvane token create --name prod --unlimited'", "warn"},
      {"token list fails",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         svc.route("GET", "/api/token/", FakeReply::Text("down", 502));
       },
       "relay token mintable", "fail", "tollvane api 502: down", "", "fail"},
      {"cached key rejected",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         // Only a refusal of the key fails this row. A 500 from the relay says nothing about the
         // key, so the following case expects a warning and does not repeat the server's text.
         svc.route("GET", "/v1/models", FakeReply::JSON({{"message", "invalid key"}}, 401));
       },
       "relay key usable", "fail", "tollvane api 401: invalid key",
       "check the key in the dashboard, or re-run 'tollvane auth login'", "fail"},
      {"relay answers 500",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         svc.route("GET", "/v1/models", FakeReply::Text("oops", 500));
       },
       "relay key usable", "warn", "could not reach the relay to check", "", "warn"},
      {"no key cached", [](testsupport::FakeService&, testsupport::FakeService&) {}, "relay key usable", "warn",
       "no relay key cached yet", relogin, "warn"},
      // Something answers in the relay's place: the key is not shown as usable.
      {"relay answers a captive portal's page",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         FakeReply portal = FakeReply::Text("<html><title>Hotel Wi-Fi</title><form>Accept the terms</form></html>");
         portal.headers = {{"Content-Type", "text/html"}};
         svc.route("GET", "/v1/models", portal);
       },
       "relay key usable", "warn", "the relay answered with something other than its model list", unexpected, "warn"},
      {"relay answers JSON without a model list",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         svc.route("GET", "/v1/models", FakeReply::JSON({{"status", "ok"}}));
       },
       "relay key usable", "warn", "the relay answered with something other than its model list", unexpected, "warn"},
      {"relay answers a list of another kind",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         // The data array is there, but its entry has a number as id, so the mere presence of
         // "data" must not be enough for "ok".
         svc.route("GET", "/v1/models", FakeReply::JSON({{"data", {{{"id", 5}}}}}));
       },
       "relay key usable", "warn", "the relay answered with something other than its model list", unexpected, "warn"},
      {"relay answers an empty model list",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         // An empty list still has the right shape and shows that the key was accepted, so it must
         // not be taken for a foreign answer.
         svc.route("GET", "/v1/models", FakeReply::JSON({{"object", "list"}, {"data", base::ojson::array()}}));
       },
       "relay key usable", "ok", "accepted by /v1/models", "", "ok"},
      {"status 500",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         svc.route("GET", "/api/status", FakeReply::Text("boom", 500));
       },
       "backend reachable", "fail", "tollvane api 500: boom", "", "fail"},
      // JSON of the wrong shape is not the service's status.
      {"status without data",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         // A 200 answer with success set is not enough: quota_per_unit has to be present, or the
         // row fails as a decoding error.
         svc.route("GET", "/api/status", FakeReply::JSON({{"success", true}}));
       },
       "backend reachable", "fail", "decode response: the status has no quota_per_unit", "", "fail"},
      {"status of another service",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         svc.route("GET", "/api/status", FakeReply::Envelope({{"version", "1.2"}, {"healthy", true}}));
       },
       "backend reachable", "fail", "decode response: the status has no quota_per_unit", "", "fail"},
      {"status as a page",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         svc.route("GET", "/api/status", FakeReply::Text("<html>It works!</html>"));
       },
       // Said as an error line says it, naming the host; never the page.
       "backend reachable", "fail",
       "{host} answered with a web page, not the service's JSON: a sign-in page of the network or a proxy?", "",
       "fail"},
      {"sanitizer 503",
       [](testsupport::FakeService& svc, testsupport::FakeService& sanitizer) {
         // The sanitizer is optional, so an unhealthy answer lowers the result to a warning and
         // the run returns no error.
         sanitizer.route("GET", "/__sanitizer/health", FakeReply::Text("no", 503));
       },
       "sanitizer proxy", "warn", "listening but unhealthy (503 Service Unavailable)", "", "warn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Fresh fakes for each outcome, so that no scripted answer lingers.
    testsupport::FakeService service;
    testsupport::FakeService health{testsupport::FakeService::Options{.defaults = false}};
    seed(service);
    health.route("GET", "/__sanitizer/health", FakeReply::Text("ok"));
    // The label doubles as a switch here: renaming the "no key cached" case without changing this
    // comparison would sign it in with a key, and its row would turn "ok".
    signIn(c.label == "no key cached" ? "" : "sk-4", service.url());
    c.setup(service, health);
    const std::string healthAddress = health.url().substr(std::string("http://").size());
    // check() and report() parse everything in the stream, so the previous case's report has to go
    // first.
    f.out.str("");
    const base::Error err = Doctor(f.ctx, {"claude", "--format=json"}, [&] { return healthAddress; });
    // Warnings alone leave the returned error empty; a failed row sets it.
    EXPECT_EQ(static_cast<bool>(err), c.overall == "fail");
    const auto row = check(c.row);
    ASSERT_FALSE(row.is_null()) << f.out.str();
    EXPECT_EQ(row["status"], c.status);
    const std::string detail = row.value("detail", "");
    std::string want = c.detail;
    // The fake's address is known only at run time, so the table holds a placeholder; 6 is the
    // length of "{host}".
    if (auto at = want.find("{host}"); at != std::string::npos)
      want.replace(at, 6, service.url().substr(std::string("http://").size()));
    EXPECT_EQ(detail, want);
    // An absent hint reads as "", so an empty hint in the table also covers rows that leave the
    // key out.
    EXPECT_EQ(row.value("hint", ""), c.hint);
    EXPECT_EQ(report()["status"], c.overall);
    EXPECT_EQ(report()["checks"].size(), 7u) << "a failing check never stops the run";
  }
}

TEST_F(DoctorTest, SanitizerNotRunningWarns) {
  signIn();
  // The object stays in scope through the call because the callback reads its address, and the
  // connection there must be refused for the check to see "not running" rather than an unhealthy
  // server.
  const testsupport::RefusingLoopbackPort closed;
  ASSERT_NE(closed.port(), 0);
  ASSERT_FALSE(Doctor(f.ctx, {"claude", "--format=json"}, [&] { return closed.address(); }));
  const auto row = check("sanitizer proxy");
  EXPECT_EQ(row["status"], "warn");
  EXPECT_EQ(row["detail"], "not running (the sanitizer is opt-in, only needed with --sanitize)");
  EXPECT_EQ(row.value("hint", ""), "start with 'tollvane proxy start'");
}

TEST_F(DoctorTest, HumanTableWithoutColour) {
  // The missing relay key yields one warning, so the table also shows a hint line and a mixed
  // tally: 6 ok and 1 warn for seven rows.
  signIn("");
  f.env.set("NO_COLOR", "1");
  // With a console present, the lack of escape sequences is owed to NO_COLOR and not to redirected
  // output.
  f.setConsole(true);
  ASSERT_FALSE(run({"claude"}));
  // Width of everything left of the detail column: a margin of 2, a status cell of 4 letters plus
  // a blank on either side, a gap of 2, a name of 28 and a gap of 2, which makes 40. The hint thus
  // starts right under the detail text.
  const std::string pad(2 + (4 + 2) + 2 + 28 + 2, ' ');
  EXPECT_EQ(f.out.str(),
            "Account\n"
            "───────\n"
            "   ok     credentials cached            user_id=7, base=" +
                svc.url() +
                "\n"
                "   ok     session authenticated         logged in as ann (id=7)\n"
                "   ok     relay token mintable          1 enabled / 2 total\n"
                "   warn   relay key usable              no relay key cached yet\n" +
                pad +
                "hint: re-run 'tollvane auth login'\n"
                "\n"
                "Gateway\n"
                "───────\n"
                "   ok     backend reachable             quota_per_unit=500000\n"
                "   ok     sanitizer proxy               listening on " +
                sanitizerAddress() +
                "\n"
                "\n"
                "Tools on PATH\n"
                "─────────────\n"
                "   ok     claude                        " +
                (bin / "claude").string() +
                "\n"
                "\n"
                "Result: ok with warnings.  (ok=6 warn=1 fail=0)\n");
}

// Colour needs a console, no NO_COLOR, and a terminal that shows colour: a
// dumb terminal would print the escape sequences as they are.
TEST_F(DoctorTest, ColourOnlyOnAConsoleWithoutNoColorThatIsNotDumb) {
  signIn();
  struct Case {
    bool console;
    std::string noColor;
    std::string term;
    bool escapes;
  };
  // The first case meets all three conditions; each of the others breaks exactly one, so a wrong
  // result points at the condition that was ignored.
  for (const Case& c : {Case{true, "", "xterm-256color", true}, Case{true, "1", "xterm-256color", false},
                        Case{false, "", "xterm-256color", false}, Case{true, "", "dumb", false}}) {
    f.out.str("");
    f.setConsole(c.console);
    // An empty noColor means the variable is absent, not set to an empty value.
    if (c.noColor.empty()) f.env.unset("NO_COLOR");
    else f.env.set("NO_COLOR", c.noColor);
    f.env.set("TERM", c.term);
    ASSERT_FALSE(run({"claude"}));
    EXPECT_EQ(f.out.str().find('\x1b') != std::string::npos, c.escapes) << c.console << c.noColor << c.term;
  }
  // The stream was cleared on each turn, so this reads the last case, the dumb terminal, where no
  // escape sequence can split the text.
  EXPECT_NE(f.out.str().find("Result: all green."), std::string::npos);
}

TEST_F(DoctorTest, ServiceTextsAreSanitisedOnlyInTheTable) {
  signIn();
  // The name holds a clear-screen sequence. In the table the whole of it must go, not just the
  // escape byte: "badthing" would otherwise read "bad[2Jthing".
  svc.route("GET", "/api/user/self", FakeReply::EnvelopeError("bad\x1b[2Jthing"));
  EXPECT_TRUE(run({"claude"}));
  EXPECT_EQ(f.out.str().find('\x1b'), std::string::npos);
  EXPECT_NE(f.out.str().find("badthing"), std::string::npos);
  f.out.str("");
  EXPECT_TRUE(run({"claude", "--format=json"}));
  // JSON output keeps the service's text intact for programs; the escape byte is restored here by
  // parsing.
  EXPECT_EQ(check("session authenticated")["detail"], "bad\x1b[2Jthing");
}

TEST_F(DoctorTest, WordsAreCheckedBeforeAnyReport) {
  // Being signed in matters: without credentials no request would be sent anyway, and the empty
  // request list at the end would prove nothing about the order.
  signIn();
  struct Case {
    app::Words words;
    std::string error;  // "" = help
  };
  const std::vector<Case> cases = {
      {{"claude", "codex"}, "doctor accepts at most one tool name"},
      {{"--format=JSON"}, "unsupported format \"JSON\""},
      {{"claude", "--format", "xml"}, "unsupported format \"xml\""},
      {{"nosuch", "--format=json"}, "unknown tool \"nosuch\" — supported: "},
      {{"--bogus", "--format=json"}, "flag provided but not defined: -bogus"},
  };
  for (const auto& c : cases) {
    f.out.str("");
    f.err.str("");
    const base::Error err = run(c.words);
    ASSERT_TRUE(err) << c.error;
    // A prefix comparison, so the list of tools after "supported: " is left open.
    EXPECT_EQ(err.message().rfind(c.error, 0), 0u) << err.message();
    EXPECT_EQ(f.out.str(), "");
    // Looks at the last word alone, so the cases that ask for another format or none are not held
    // to an empty error stream.
    if (c.words.back() == "--format=json") {
      EXPECT_EQ(f.err.str(), "") << "JSON mode hides the option set's output";
    }
  }
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(DoctorTest, ToolNameInAnyCaseAndOptionsAfterIt) {
  signIn();
  ASSERT_FALSE(run({"Claude", "--format", "json"}));
  const auto checks = report()["checks"];
  ASSERT_EQ(checks.size(), 7u);
  // The row repeats the spelling the user typed, while the lookup still finds the binary "claude".
  EXPECT_EQ(checks[6]["name"], "Claude");
  EXPECT_EQ(checks[6]["status"], "ok");
}

TEST_F(DoctorTest, HelpPrintsTheUsage) {
  for (const char* w : {"help", "--help", "-h"}) {
    f.out.str("");
    ASSERT_FALSE(run({w}));
    EXPECT_EQ(f.out.str().rfind("Usage: tollvane doctor [tool] [--format=json]\n", 0), 0u);
  }
  // As the first word, help returns success; behind another option, --help comes back as the
  // ErrHelp value, which a caller has to tell apart from a real failure.
  EXPECT_TRUE(base::is(run({"--format=human", "--help"}), base::ErrHelp));
}

}  // namespace
}  // namespace tollvane::cmd
