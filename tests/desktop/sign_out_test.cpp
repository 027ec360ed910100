// Sign-out with the real clean-ups over a temporary machine: client files go
// before the client's own sign-out, a clean-up that fails is said and
// recorded, and the next start finishes what was left.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>

#include "desktop/src/auth/auth_state.h"
#include "desktop/src/auth/login.h"
#include "desktop/src/auth/logout.h"
#include "desktop/src/auth/status.h"
#include "desktop/src/targets/desktop_config/codex_profile.h"
#include "desktop/src/targets/setup.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/desktop/target_fakes.h"

namespace tollvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::SidecarApp;
using testing::TargetMachine;

const std::string kEnvWithKey =
    "MINE=1\n# >>> tollvane connect >>>\nTOLLVANE_RELAY_KEY=sk-relay-1\n# <<< tollvane connect <<<\n";
const std::string kCredentials = "config/tollvane/credentials.json";
const std::string kRecord = "config/Tollvane Connect/sign-out-pending";

struct SignOut : ::testing::Test {
  TargetMachine m;
  SidecarApp app;
  AuthState state;
  std::ostringstream log;

  void SetUp() override {
    m.env = {{"HOME", (m / "home").string()}, {"XDG_CONFIG_HOME", (m / "config").string()}};
    state.sign_out_cleanups = targets::sign_out_cleanups(m.host(), log);
    // The client's sign-out notes each run, and whether a client file still
    // held the key when it ran.
    app.program = testing::writeScript(
        m.folder("app") / "tollvane-sidecar",
        "[ \"$*\" = 'auth logout' ] || exit 3\n"
        "if grep -qs TOLLVANE_RELAY_KEY '" +
            (m / "home/.continue/.env").string() + "' || [ -e '" + (m / "config/Tollvane Connect/Codex").string() +
            "' ]; then echo early >> '" + (m / "runs").string() + "'; else echo logout >> '" + (m / "runs").string() +
            "'; fi\n" + "if [ -e '" + (m / "fail-logout").string() + "' ]; then exit 1; fi\n" + "rm -f '" +
            (m / kCredentials).string() + "'");
  }
  // The state of the app's next start on the same machine.
  void nextStart(AuthState& next) { next.sign_out_cleanups = targets::sign_out_cleanups(m.host(), log); }

  void configured() {
    m.file("home/.continue/.env", kEnvWithKey);
    m.file("config/Tollvane Connect/Codex/config.toml", "profile");
    m.file("config/Claude-Tollvane/claude_desktop_config.json", "{}");
  }
  bool recorded() { return fs::exists(m / kRecord); }
};

TEST_F(SignOut, ClientFilesGoFirstAndTheRecordOnlyWhenAllWent) {
  configured();
  auto out = auth_logout(app, state);
  ASSERT_TRUE(out) << codeOf(out);
  EXPECT_EQ(m.read("runs"), "logout\n") << "the client signed out while a client file still held the key";
  EXPECT_EQ(m.read("home/.continue/.env"), "MINE=1\n");
  EXPECT_FALSE(fs::exists(m / "config/Claude-Tollvane"));
  EXPECT_FALSE(recorded());
  EXPECT_FALSE(begin_pending_sign_out(state)) << "nothing is left for the next start";
}

// One client file that cannot be cleaned: the sign-out says it did not
// finish, the status says so too instead of a plain "signed out", and the
// next start finishes the sign-out once the file can be cleaned.
TEST_F(SignOut, AFailedCleanUpIsSaidAndFinishedAtTheNextStart) {
  configured();
  m.file("dotfiles/codex.toml",
         "model = \"o3\"\n" + *targets::render_codex_config("", "https://h.example/v1", std::nullopt, "/opt/sidecar"));
  m.folder("home/.codex");
  fs::create_symlink(m / "dotfiles/codex.toml", m / "home/.codex/config.toml");  // refused: a linked user file

  state.signed_in = true;
  EXPECT_EQ(codeOf(auth_logout(app, state)), "sign_out_incomplete");
  EXPECT_FALSE(state.signed_in);
  EXPECT_TRUE(recorded());
  EXPECT_EQ(m.read("home/.continue/.env"), "MINE=1\n") << "the other files were cleaned all the same";
  EXPECT_EQ(m.read("runs"), "logout\n");

  // Asked now, the client reports nobody signed in; the app says the
  // sign-out is unfinished rather than simply signed out.
  const fs::path program = *app.program;
  app.program = testing::writeScript(m / "app/status-sidecar", "echo '{\"version\":1,\"signed_in\":false}'");
  EXPECT_EQ(codeOf(auth_status(app, state)), "sign_out_incomplete");
  app.program = program;

  // The user puts a plain file in place; the next start finishes the job.
  fs::remove(m / "home/.codex/config.toml");
  fs::copy_file(m / "dotfiles/codex.toml", m / "home/.codex/config.toml");
  AuthState next;
  nextStart(next);
  ASSERT_TRUE(begin_pending_sign_out(next));
  EXPECT_TRUE(next.finishing_sign_out) << "a status query waits for the finish";
  auto finished = finish_pending_sign_out(app, next);
  ASSERT_TRUE(finished) << codeOf(finished);
  EXPECT_EQ(next.logout_generation.load(), 2u);
  EXPECT_EQ(m.read("home/.codex/config.toml"), "model = \"o3\"\n");
  EXPECT_FALSE(recorded());
  EXPECT_EQ(m.read("runs"), "logout\nlogout\n");
  EXPECT_TRUE(next.lock.tryAcquire()) << "the finish released the lock";
}

// A sign-out cut short (the app killed after writing its record) is
// finished at the next start, client files first; one whose client could not
// sign out stays recorded for the start after.
TEST_F(SignOut, ARunKilledMidwayIsFinishedAtTheNextStart) {
  configured();
  m.file("config/Tollvane Connect/sign-out-pending", "sign-out under way\n");
  m.file("fail-logout", "");
  ASSERT_TRUE(begin_pending_sign_out(state));
  EXPECT_EQ(codeOf(finish_pending_sign_out(app, state)), "unavailable");
  EXPECT_TRUE(recorded());
  EXPECT_EQ(m.read("home/.continue/.env"), "MINE=1\n");
  fs::remove(m / "fail-logout");
  ASSERT_TRUE(begin_pending_sign_out(state));
  EXPECT_TRUE(finish_pending_sign_out(app, state));
  EXPECT_FALSE(recorded());
  EXPECT_EQ(m.read("runs"), "logout\nlogout\n");
  EXPECT_EQ(state.logout_generation.load(), 4u);
}

// A sign-in through the app is the user's newest wish: a sign-out left
// unfinished before it must not sign the new session out at the next start.
TEST_F(SignOut, ASignInDropsTheRecord) {
  m.file("config/Tollvane Connect/sign-out-pending", "sign-out under way\n");
  app.program = testing::writeScript(
      m / "app/login-sidecar",
      "echo '{\"version\":1,\"type\":\"verification\",\"verification_uri\":\"https://example.com/d\","
      "\"user_code\":\"AB\"}'\necho '{\"version\":1,\"type\":\"authorized\"}'");
  testing::ThreadRuntime runtime;
  ASSERT_TRUE(auth_login_start(app, state, runtime, std::nullopt));
  runtime.drain();
  ASSERT_EQ(app.payloads().size(), 2u);
  EXPECT_FALSE(recorded());
}

// A sign-out left unfinished, and what happened before the next start. The
// start finishes it only for the session it was recorded for: a sign-in in a
// terminal meanwhile keeps its credentials and client files.
struct PendingCase {
  const char* name;
  // The app's own sign-out, cut short before the client signed out; else a
  // record written before records named their session.
  bool recordedByTheApp;
  std::optional<std::string> credentialsAtStart;
  // For a record without a session: whether the credentials were written
  // after it.
  bool credentialsNewer;
  bool finished;
};
void PrintTo(const PendingCase& c, std::ostream* os) { *os << c.name; }

const std::string kSession = R"({"api_base":"https://a.example","access_token":"tok-1","user_id":7})";
const std::string kSessionWithKey =
    R"({"api_base":"https://a.example","access_token":"tok-1","relay_key":"sk-relay-1","user_id":7})";
const std::string kNewerSession = R"({"api_base":"https://a.example","access_token":"tok-2","user_id":7})";

struct PendingAtStart : SignOut, ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingAtStart, FinishesOnlyTheRecordedSession) {
  const PendingCase& c = GetParam();
  configured();
  m.file(kCredentials, kSession);
  if (c.recordedByTheApp) {
    m.file("fail-logout", "");
    EXPECT_EQ(codeOf(auth_logout(app, state)), "unavailable");
    fs::remove(m / "fail-logout");
    const std::string record = m.read(kRecord);
    EXPECT_NE(record.find("\nsession: "), std::string::npos) << record;
    EXPECT_EQ(record.find("tok-1"), std::string::npos) << "the record holds the token itself";
  } else {
    m.file(kRecord, "sign-out under way\n");
  }
  if (c.credentialsAtStart) {
    m.file(kCredentials, *c.credentialsAtStart);
  } else {
    fs::remove(m / kCredentials);
  }
  if (!c.recordedByTheApp) {
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(m / kRecord, now - std::chrono::hours(1));
    fs::last_write_time(m / kCredentials, now - std::chrono::hours(c.credentialsNewer ? 0 : 2));
  }
  configured();  // what the session at the start has in the client files

  AuthState next;
  nextStart(next);
  ASSERT_EQ(begin_pending_sign_out(next), c.finished);
  if (c.finished) {
    auto out = finish_pending_sign_out(app, next);
    ASSERT_TRUE(out) << codeOf(out);
    EXPECT_FALSE(fs::exists(m / kCredentials));
    EXPECT_EQ(m.read("home/.continue/.env"), "MINE=1\n");
    EXPECT_EQ(log.str(), "");
  } else {
    EXPECT_EQ(m.read(kCredentials), *c.credentialsAtStart);
    EXPECT_EQ(m.read("home/.continue/.env"), kEnvWithKey);
    EXPECT_TRUE(fs::exists(m / "config/Claude-Tollvane/claude_desktop_config.json"));
    EXPECT_NE(log.str().find("dropped without signing out"), std::string::npos) << log.str();
    EXPECT_TRUE(next.lock.tryAcquire()) << "a dropped record takes no lock";
  }
  EXPECT_FALSE(recorded());
}

INSTANTIATE_TEST_SUITE_P(
    SignOut, PendingAtStart,
    ::testing::Values(PendingCase{"SameSession", true, kSession, false, true},
                      PendingCase{"SameSessionWithAKeyCachedSince", true, kSessionWithKey, false, true},
                      PendingCase{"SignedOutMeanwhile", true, std::nullopt, false, true},
                      PendingCase{"TerminalSignInSince", true, kNewerSession, false, false},
                      PendingCase{"OldRecordCredentialsUnchanged", false, kSession, false, true},
                      PendingCase{"OldRecordCredentialsWrittenSince", false, kSession, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tollvane::desktop
