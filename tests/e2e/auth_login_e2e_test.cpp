// Sign-in, status, credential and sign-out run as the built program against
// the fake service: the machine lines of the desktop sign-in, the saved
// session file, termination during the wait, and the interactive sign-in and
// launcher in a real terminal (tmux).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "tests/e2e/tollvane_fixture.h"
#include "tests/support/fake_service.h"
#include "tests/support/tmux_pane.h"
#include "tests/support/wait_until.h"

namespace tollvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::FakeService;

std::string readAll(const fs::path& p) { return base::readFile(p).value_or(""); }

// After the program: its exit status, then the terminal's line-mode flags.
const std::string kSttyAfter =
    "echo EXIT=$?; printf 'STTY: '; stty -a | tr ';' ' ' | tr -s ' ' '\\n' | grep -E '^-?(icanon|echo|isig)$' | "
    "tr '\\n' ' '; echo '[end]'";

class AuthE2E : public testsupport::TollvaneTest {
 protected:
  fs::path configDir() const { return runner.configDir(); }

  void SetUp() override {
    runner.setEnv("TERM", "xterm-256color");
    svc.route("GET", "/api/user/self", FakeReply::Envelope({{"id", 42}, {"username", "alice"}, {"role", 1}}));
    svc.setTokens({{{"id", 9}, {"status", 1}, {"name", "default"}, {"key", "sk-relay-9"}}});
  }
  platform::Captured run(std::vector<std::string> args) { return runner.run(std::move(args)); }
};

TEST_F(AuthE2E, MachineSignInLegacySession) {
  auto r = run({"auth", "login", "--format=json-lines", "--api-base", svc.url()});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"version\":1,\"type\":\"verification\",\"verification_uri\":\"https://app.tollvane.ai/device\","
            "\"user_code\":\"ABCD-EFGH\"}\n{\"version\":1,\"type\":\"authorized\",\"username\":\"alice\"}\n");
  EXPECT_EQ(r.err, "");
  const fs::path creds = configDir() / "credentials.json";
  struct stat st {};
  ASSERT_EQ(::stat(creds.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readAll(creds), "{\n  \"api_base\": \"" + svc.url() +
                                "\",\n  \"access_token\": \"access-token-1\",\n  \"relay_key\": \"sk-relay-9\",\n"
                                "  \"relay_key_token_id\": 9,\n  \"relay_key_system_checked\": true,\n"
                                "  \"user_id\": 42,\n  \"username\": \"alice\",\n  \"role\": 1\n}");
  // The cached key is what the credential command hands out, without a lookup.
  svc.clearRequests();
  auto tok = run({"auth", "credential", "--format=token"});
  EXPECT_EQ(tok.out, "sk-relay-9\n");
  EXPECT_EQ(svc.count("GET", "/api/token/"), 0u);
}

TEST_F(AuthE2E, MachineSignInOAuthSession) {
  FakeService::DeviceFlow d;
  d.legacyAvailable = false;
  svc.setDeviceFlow(d);
  FakeService::OAuth2Flow o;
  o.tokenExpiresIn = 3 * 24 * 3600;  // far from the refresh window
  svc.setOAuth2Flow(o);
  auto r = run({"auth", "login", "--api-base=" + svc.url(), "--format", "json-lines"});
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"version\":1,\"type\":\"verification\",\"verification_uri\":\"https://app.tollvane.ai/oauth/"
            "device?user_code=WXYZ-1234\",\"user_code\":\"WXYZ-1234\"}\n{\"version\":1,\"type\":\"authorized\"}\n");
  const std::string text = readAll(configDir() / "credentials.json");
  const std::regex shape(
      "\\{\n  \"api_base\": \"[^\"]+\",\n  \"access_token\": \"sk-oauth-access-1\",\n  \"relay_key\": "
      "\"sk-oauth-access-1\",\n  \"refresh_token\": \"refresh-1\",\n  \"relay_key_expires_at\": [0-9]+,\n  "
      "\"oauth_client_id\": \"tollvane-cli\"\n\\}");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
  auto cred = run({"auth", "credential"});
  EXPECT_EQ(cred.status.shellStatus(), 0) << cred.err;
  EXPECT_NE(cred.out.find("\"api_key\":\"sk-oauth-access-1\",\"expires_at\":\""), std::string::npos) << cred.out;
}

TEST_F(AuthE2E, SignedOutMachineAnswers) {
  auto s = run({"auth", "status", "--format=json"});
  EXPECT_EQ(s.status.shellStatus(), 0);
  EXPECT_EQ(s.out, "{\"version\":1,\"signed_in\":false}\n");
  auto c = run({"auth", "credential"});
  EXPECT_EQ(c.status.shellStatus(), 1);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "Error: TOLLVANE_CREDENTIAL_ERROR:not_logged_in: not logged in\n");
  auto l = run({"auth", "logout"});
  EXPECT_EQ(l.status.shellStatus(), 0);
  EXPECT_EQ(l.out, "Logged out.\n");
}

TEST_F(AuthE2E, TerminateDuringTheWaitReportsCancelled) {
  FakeService::DeviceFlow d;
  d.pollStatuses = {"pending"};
  svc.setDeviceFlow(d);
  const fs::path out = runner.root() / "out.txt", err = runner.root() / "err.txt";
  // The shell waits for the verification line, then asks the sign-in to stop.
  const std::string script = "\"$0\" auth login --format=json-lines --api-base=" + svc.url() + " >" + out.string() +
                             " 2>" + err.string() + " & pid=$!; for i in $(seq 100); do grep -q verification " +
                             out.string() + " && break; sleep 0.05; done; kill -TERM $pid; wait $pid; echo $?";
  platform::SpawnOptions opt = runner.options({});
  opt.argv = {"/bin/sh", "-c", script, TOLLVANE_BIN};
  auto r = runner.runWith(opt);
  EXPECT_EQ(r.out, "1\n");
  const std::string lines = readAll(out);
  EXPECT_EQ(lines.substr(lines.find('\n') + 1), "{\"version\":1,\"type\":\"failed\",\"error_code\":\"cancelled\"}\n");
  EXPECT_EQ(readAll(err), "Error: TOLLVANE_LOGIN_ERROR:cancelled\n");
  EXPECT_FALSE(fs::exists(configDir() / "credentials.json"));
}

// The desktop app's records give up as `auth credential` does, within the
// app's own deadline for them, and say the lock was the cause.
TEST_F(AuthE2E, CredentialGivesUpWhileASignInHoldsTheLock) {
  auto login = startSignInHoldingTheLock();
  ASSERT_TRUE(login);
  const fs::path balanceErr = runner.root() / "balance-err.txt";
  platform::SpawnOptions opt = runner.options({});
  // The balance record waits beside `auth credential`, for the same lock.
  opt.argv = {"/bin/sh", "-c",
              "\"$0\" auth status --format=json --include-balance 2>" + balanceErr.string() +
                  " & b=$!; \"$0\" auth credential; s=$?; wait $b; exit $s",
              TOLLVANE_BIN};
  const auto t0 = std::chrono::steady_clock::now();
  auto r = runner.runWith(opt);
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.out, "");
  // It names the sign-in that holds the lock, as the other commands do,
  // after the "i/o timeout" by which the desktop app knows a busy lock.
  const std::string p = std::to_string(login->pid());
  EXPECT_EQ(r.err, "Error: TOLLVANE_CREDENTIAL_ERROR:unavailable: lock credential cache: i/o timeout: the credentials "
                   "lock is still held by process " +
                       p + " (tollvane auth login --format=json-lines --api-base=" + svc.url() +
                       ") after 5s: finish or cancel that command (a sign-in may be waiting for the browser), or end "
                       "it (kill " +
                       p + "), then try again\n");
  EXPECT_EQ(readAll(balanceErr), "Error: TOLLVANE_STATUS_ERROR:unavailable:credentials_locked\n");
  // It waits its own 5 s before giving up. The upper bound only tells that
  // wait from the 2 minutes a wait without a timeout of its own lasts, with
  // room for a start and an exit slowed by a busy machine and the sanitizers.
  EXPECT_GE(waited, 4900ms);
  EXPECT_LT(waited, 40s);
}

// ---- a real terminal ----

class AuthTmux : public AuthE2E {
 protected:
  testsupport::TmuxPane pane{runner.root()};
  // The program with `words`, then the shell `after` it.
  void start(const std::string& words, const std::string& after) {
    pane.start(runner.commandLine(words) + "; " + after + "; sleep 30", 120, 60);
  }
  std::string screen() { return pane.screen(100); }
  bool waitFor(const std::string& text) { return pane.waitFor(text, std::chrono::seconds(10), 100); }
  void keys(std::vector<std::string> k) { pane.keys(std::move(k)); }
  // A relay-key session: signed in without a session check at the service.
  void signInWithRelayKey() {
    runner.writeConfig("credentials.json", "{\n  \"api_base\": \"" + svc.url() +
                                               "\",\n  \"access_token\": \"sk-o\",\n  \"relay_key\": \"sk-o\",\n"
                                               "  \"refresh_token\": \"r\",\n  \"relay_key_expires_at\": 4102444800,\n"
                                               "  \"oauth_client_id\": \"tollvane-cli\"\n}");
  }
};

TEST_F(AuthTmux, InteractiveSignInShowsLinkQRCopiesAndCancels) {
  FakeService::DeviceFlow d;
  d.pollStatuses = {"pending"};
  svc.setDeviceFlow(d);
  const fs::path clip = runner.root() / "clipboard.txt";
  runner.tool("wl-copy", "cat > '" + clip.string() + "'");
  start("auth login --no-browser --api-base " + svc.url(), kSttyAfter);
  ASSERT_TRUE(waitFor("press 'c' to copy URL"));
  const std::string s = screen();
  EXPECT_NE(s.find("Scan this QR with your phone"), std::string::npos) << s;
  EXPECT_NE(s.find("\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"), std::string::npos) << s;
  EXPECT_NE(s.find("    https://app.tollvane.ai/device?code=ABCD-EFGH"), std::string::npos) << s;
  EXPECT_NE(s.find("enter the code: ABCD-EFGH"), std::string::npos) << s;
  keys({"c"});
  ASSERT_TRUE(waitFor("URL copied to clipboard."));
  EXPECT_EQ(readAll(clip), "https://app.tollvane.ai/device?code=ABCD-EFGH");
  keys({"C-c"});
  ASSERT_TRUE(waitFor("[end]"));
  const std::string end = screen();
  EXPECT_NE(end.find("Login cancelled.\nEXIT=0"), std::string::npos) << end;
  EXPECT_NE(end.find("STTY: isig icanon echo"), std::string::npos) << "terminal back in its normal mode:\n" << end;
  EXPECT_FALSE(fs::exists(configDir() / "credentials.json"));
}

TEST_F(AuthTmux, LauncherInTheUsersLanguageRunsAPickedCommand) {
  signInWithRelayKey();
  runner.setEnv("LANG", "de_DE.UTF-8");
  start("", "echo EXIT=$?");
  ASSERT_TRUE(waitFor("Konto & Abrechnung"));
  std::string s = screen();
  EXPECT_NE(s.find("wallet"), std::string::npos) << "signed in: the account commands are listed\n" << s;
  EXPECT_EQ(s.find("Admin"), std::string::npos) << s;
  keys({"Enter"});  // auth: its sub-menu shows the status and the sign-out row
  ASSERT_TRUE(waitFor("mit einem Relay-Schl"));
  ASSERT_TRUE(waitFor("logout"));
  keys({"Enter"});  // sign out: the command runs and the launcher comes back signed out
  ASSERT_TRUE(waitFor("Abgemeldet."));
  ASSERT_TRUE(waitFor("wähle einen Befehl"));
  testsupport::waitUntil([&] { return pane.screen().find("wallet") == std::string::npos; }, 10s, 50ms);
  EXPECT_EQ(pane.screen().find("wallet"), std::string::npos) << pane.screen();
  EXPECT_FALSE(fs::exists(configDir() / "credentials.json"));
  ASSERT_TRUE(pane.waitForKeyReader());
  keys({"q"});
  ASSERT_TRUE(waitFor("EXIT=0"));
}

TEST_F(AuthTmux, ATerminateSignalInAPickerRestoresTheTerminal) {
  signInWithRelayKey();
  start("", kSttyAfter);
  ASSERT_TRUE(waitFor("Account & Billing"));
  // The launcher is the pane shell's only child.
  const std::string shell = base::trimSpace(pane.tmux({"display-message", "-p", "#{pane_pid}"}));
  platform::SpawnOptions find;
  find.argv = {"pgrep", "-P", shell};
  auto child = platform::run(find, std::chrono::seconds(5));
  ASSERT_TRUE(child.ok());
  const std::string pid = base::trimSpace(child->out);
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(::kill(std::stoi(pid), SIGTERM), 0);
  ASSERT_TRUE(waitFor("[end]"));
  const std::string end = screen();
  EXPECT_NE(end.find("EXIT=0"), std::string::npos) << end;
  EXPECT_NE(end.find("STTY: isig icanon echo"), std::string::npos) << "terminal back in its normal mode:\n" << end;
  EXPECT_EQ(base::trimSpace(pane.tmux({"display-message", "-p", "#{cursor_flag}"})), "1") << "cursor shown again";
}

}  // namespace
}  // namespace tollvane
