/*
 * Checks signing in, asking for the status and signing out, all of which run a sidecar program and
 * read what it prints. The two record readers are tested alone with tables of input; the flows run
 * against small shell scripts written in place of the sidecar. A login reports through events
 * recorded by the app, while status and sign-out answer their caller directly. The flows share one
 * AuthState, which holds the login slot, the signed-in flag and the generation counters, so a
 * sign-out can affect a login or a status query still under way.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "desktop/src/auth/auth_state.h"
#include "desktop/src/auth/login.h"
#include "desktop/src/auth/logout.h"
#include "desktop/src/auth/status.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tollvane::desktop {
namespace {

using namespace std::chrono_literals;
using testing::SidecarApp;
using testing::ThreadRuntime;

// The blanks around the user code are deliberate: the reader must trim them to AB-12. The text
// holds no single quote, so scripts can echo it inside single quotes.
const std::string kVerification =
    R"({"version":1,"type":"verification","verification_uri":"https://example.com/device?c=1","user_code":" AB-12 "})";

TEST(ReadLoginEvent, Table) {
  struct Case {
    std::string line;
    std::string out;  // the event's JSON, or "" for invalid_protocol
  };
  // A record must be one JSON object with the integer version 1 (1.0 is refused), no unknown or
  // repeated key and nothing but blanks after it. A null or blank username is dropped and the
  // event stands, but error codes must match exactly, so neither Denied nor a leading blank
  // passes. Plain http is refused for example.com and accepted for 127.0.0.1.
  const Case cases[] = {
      {kVerification,
       R"({"type":"verification","verification_uri":"https://example.com/device?c=1","user_code":"AB-12"})"},
      {R"({"type":"authorized","version":1,"username":"  "})", R"({"type":"authorized"})"},
      {R"({"version":1,"type":"authorized","username":null})", R"({"type":"authorized"})"},
      {R"({"version":1,"type":"authorized","username":" ann "})", R"({"type":"authorized","username":"ann"})"},
      {R"({"version":1,"type":"authorized"})", R"({"type":"authorized"})"},
      {R"({"version":1,"type":"failed","error_code":"denied"})", R"({"type":"failed","error_code":"denied"})"},
      {R"({"version":1,"type":"failed","error_code":"timeout"})", ""},
      {R"({"version":1,"type":"failed","error_code":"Denied"})", ""},
      {R"({"version":1,"type":"failed","error_code":" denied"})", ""},
      {R"({"version":2,"type":"authorized"})", ""},
      {R"({"version":1.0,"type":"authorized"})", ""},
      {R"({"version":1,"type":"authorized","extra":1})", ""},
      {R"({"version":1,"type":"authorized","type":"authorized"})", ""},
      {R"({"version":1,"type":"other"})", ""},
      {R"({"type":"authorized"})", ""},
      {R"({"version":1,"type":"verification","verification_uri":"http://example.com/d","user_code":"x"})", ""},
      {R"({"version":1,"type":"verification","verification_uri":"http://127.0.0.1:9/d","user_code":"x"})",
       R"({"type":"verification","verification_uri":"http://127.0.0.1:9/d","user_code":"x"})"},
      {R"({"version":1,"type":"verification","verification_uri":"https://e.com/d","user_code":"a\nb"})", ""},
      {R"({"version":1,"type":"verification","user_code":"x"})", ""},
      {R"({"version":1,"type":"authorized"} {})", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto r = read_login_event(c.line);
    if (c.out.empty()) {
      EXPECT_FALSE(r) << c.line;
    } else {
      ASSERT_TRUE(r) << c.line;
      // Compares the serialised text, so the order of the keys counts as well as their values.
      EXPECT_EQ(write_auth_event(*r).dump(), c.out);
    }
  }
  // Exactly 16384 bytes is read; one more is not.
  std::string base = R"({"version":1,"type":"authorized"})";
  // base is 33 bytes, so 16351 blanks are added. Blanks after a JSON value are allowed, which
  // leaves the length alone to decide between the two results below.
  std::string padded = base + std::string(16384 - base.size(), ' ');
  EXPECT_TRUE(read_login_event(padded));
  EXPECT_FALSE(read_login_event(padded + " "));
}

TEST(LoginArgs, ApiBaseIsNormalised) {
  EXPECT_EQ(*login_args(std::nullopt), (std::vector<std::string>{"auth", "login", "--format=json-lines"}));
  EXPECT_EQ(
      *login_args("https://Api.Example.com/"),
      (std::vector<std::string>{"auth", "login", "--format=json-lines", "--api-base", "https://api.example.com"}));
  // An empty address is an error, unlike an absent one, which just leaves out --api-base.
  EXPECT_EQ(codeOf(login_args("")), "invalid_request");
}

// Members are destroyed in reverse order, state before runtime, so a test that starts a login
// calls finish() before it returns.
struct Login : ::testing::Test {
  testsupport::TempDir dir;
  SidecarApp app;
  ThreadRuntime runtime;
  AuthState state;
  // Writes to the same path each time, so a later call in a test replaces the script for the next
  // child.
  void sidecar(const std::string& body) { app.program = testing::writeScript(dir / "tollvane-sidecar", body); }
  // Drains the runtime before reading, so that the events of a finished login are complete. The
  // list keeps growing over several logins unless a test clears it.
  std::vector<std::string> finish() {
    runtime.drain();
    return app.payloads();
  }
};

TEST_F(Login, VerificationThenAuthorized) {
  sidecar("echo \"$*\" > '" + (dir / "args").string() + "'\necho '" + kVerification +
          "'\necho '{\"version\":1,\"type\":\"authorized\",\"username\":\"ann\"}'");
  ASSERT_TRUE(auth_login_start(app, state, runtime, "https://api.example.com/"));
  auto events = finish();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].find("\"verification\""), std::string::npos);
  EXPECT_EQ(events[1], R"({"type":"authorized","username":"ann"})");
  EXPECT_FALSE(login_slot_take(state));  // the slot is free again
  EXPECT_FALSE(state.signed_in);         // only a status check sets it
  // A slot still held by the first login would make this start fail with login_in_progress.
  EXPECT_TRUE(auth_login_start(app, state, runtime, std::nullopt));
  finish();
}

TEST_F(Login, OrderAndEndingFailures) {
  struct Case {
    std::string script, code;
  };
  // A verification has to come before authorized and may come once, but a failed record may come
  // first and keeps its own code. A child that ends after the verification without a result gives
  // sidecar_exit, and a line cut short gives invalid_protocol. The last script writes 32769 bytes
  // to standard error, one over the bound, then closes it and stays alive, so the failure cannot
  // come from its exit.
  const Case cases[] = {
      {"echo '{\"version\":1,\"type\":\"authorized\"}'", "invalid_protocol"},
      {"echo '" + kVerification + "'\necho '" + kVerification + "'\nexec sleep 30", "invalid_protocol"},
      {"echo '" + kVerification + "'", "sidecar_exit"},
      {"echo '{\"version\":1,\"type\":\"failed\",\"error_code\":\"denied\"}'", "denied"},
      {"echo '{\"ver'", "invalid_protocol"},
      {"echo '" + kVerification + "'\nhead -c 32769 /dev/zero | tr '\\0' e >&2\nexec 2>&-\nexec sleep 30",
       "sidecar_io"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // The first two cases end with the same code; without this, a second case that emitted nothing
    // would pass on the first one's event.
    app.emitted.clear();
    sidecar(c.script);
    ASSERT_TRUE(auth_login_start(app, state, runtime, std::nullopt));
    auto events = finish();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), R"({"type":"failed","error_code":")" + c.code + "\"}");
  }
}

// One byte less than the sidecar_io case above: 32768 bytes on standard error must not disturb the
// login.
TEST_F(Login, StandardErrorOfExactlyTheBoundIsAccepted) {
  sidecar("head -c 32768 /dev/zero | tr '\\0' e >&2\necho '" + kVerification +
          "'\necho '{\"version\":1,\"type\":\"authorized\"}'");
  ASSERT_TRUE(auth_login_start(app, state, runtime, std::nullopt));
  auto events = finish();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], R"({"type":"authorized"})");
}

TEST_F(Login, TheDeadlineExpiresTheLogin) {
  // The sleep outlasts the 3 second deadline, so the child's own end cannot be what closes the
  // login. exec makes the sleep the sidecar process itself, not a child of the shell that would
  // inherit its pipes.
  sidecar("echo '" + kVerification + "'\nexec sleep 30");
  // Far above the moment the sidecar takes to start and show its code, which
  // a loaded machine can stretch.
  ASSERT_TRUE(auth_login_start(app, state, runtime, std::nullopt, 3s));
  auto events = finish();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], R"({"type":"failed","error_code":"expired"})");
}

TEST_F(Login, CancelGivesExactlyOneEvent) {
  sidecar("echo '" + kVerification + "'\nexec sleep 30");
  ASSERT_TRUE(auth_login_start(app, state, runtime, std::nullopt));
  // Waits for the verification, so that the cancel meets a login that has already shown its code
  // and the total of two events is certain.
  ASSERT_TRUE(app.waitEmitted(1));
  EXPECT_EQ(codeOf(auth_login_start(app, state, runtime, std::nullopt)), "login_in_progress");
  ASSERT_TRUE(auth_login_cancel(app, state));
  auto events = finish();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], R"({"type":"failed","error_code":"cancelled"})");
  ASSERT_TRUE(auth_login_cancel(app, state));  // idle: no event
  EXPECT_EQ(app.payloads().size(), 2u);
  EXPECT_EQ(state.login_generation.load(), 2u);  // the refused start used its number too
}

TEST_F(Login, ConcurrentStartsRunOneChild) {
  sidecar("echo started >> '" + (dir / "runs").string() + "'\nexec sleep 30");
  auto a = std::async(std::launch::async, [&] { return auth_login_start(app, state, runtime, std::nullopt); });
  auto b = std::async(std::launch::async, [&] { return auth_login_start(app, state, runtime, std::nullopt); });
  auto ra = a.get(), rb = b.get();
  EXPECT_NE(ra.ok(), rb.ok());
  // Picks the result that failed, since either thread may win the slot.
  EXPECT_EQ(codeOf(ra.ok() ? rb : ra), "login_in_progress");
  EXPECT_EQ(state.login_generation.load(), 2u);
  // The winner's sidecar would sleep for 30 seconds; the cancel ends it before finish() drains.
  ASSERT_TRUE(auth_login_cancel(app, state));
  finish();
}

TEST_F(Login, SignOutStopsALoginSilently) {
  // One script serves both calls: the second argument is login or logout, as in auth login
  // --format=json-lines.
  sidecar("case \"$2\" in login) echo '" + kVerification + "'; exec sleep 30;; logout) exit 0;; esac");
  ASSERT_TRUE(auth_login_start(app, state, runtime, std::nullopt));
  ASSERT_TRUE(app.waitEmitted(1));
  auto out = auth_logout(app, state);
  ASSERT_TRUE(out) << codeOf(out);
  EXPECT_EQ(out->toJSON().dump(), R"({"signed_in":false})");
  // The verification is the one event; a login stopped by a sign-out adds no cancelled event, as
  // auth_login_cancel would.
  EXPECT_EQ(finish().size(), 1u);
}

TEST(ReadAuthStatus, Table) {
  struct Case {
    std::string doc;
    std::string out;  // the view's JSON, or "" for invalid_protocol
  };
  // Left without its closing brace, so that a row can append fields and then close the object.
  const std::string in = R"({"version":1,"signed_in":true,"api_base":"https://api.example.com/")";
  // A signed-out record may carry null for the user's fields but no value, not even 0 or an empty
  // string. A signed-in one needs an https api_base without query, fragment or user name; its
  // trailing slash is kept, whereas the avatar address loses its own and gets a lower-case host. A
  // user_id is accepted, even 0 or -4, but does not appear in the view.
  const Case cases[] = {
      {R"({"version":1,"signed_in":false})", R"({"signed_in":false})"},
      {R"({"signed_in":false,"version":1,"username":null,"user_id":null})", R"({"signed_in":false})"},
      {R"({"version":1,"signed_in":false,"user_id":0})", ""},
      {R"({"version":1,"signed_in":false,"username":""})", ""},
      {in + "}", R"({"signed_in":true,"api_base":"https://api.example.com/"})"},
      {in + R"(,"user_id":0,"username":" ann ","expires_at":"2026-01-01T00:00:00Z"})",
       R"({"signed_in":true,"username":"ann","api_base":"https://api.example.com/","expires_at":"2026-01-01T00:00:00Z"})"},
      {in + R"(,"user_id":-4})", R"({"signed_in":true,"api_base":"https://api.example.com/"})"},
      {in + R"(,"avatar_url":"   "})", R"({"signed_in":true,"api_base":"https://api.example.com/"})"},
      {in + R"(,"avatar_url":" https://CDN.example.com/a.png/ "})",
       R"({"signed_in":true,"avatar_url":"https://cdn.example.com/a.png","api_base":"https://api.example.com/"})"},
      // An address the page may not load is left out; the status stands.
      {in + R"(,"avatar_url":"http://cdn.example.com/a.png"})",
       R"({"signed_in":true,"api_base":"https://api.example.com/"})"},
      {R"({"version":1,"signed_in":true})", ""},
      {R"({"version":1,"signed_in":true,"api_base":"https://e.com/?q"})", ""},
      {R"({"version":1,"signed_in":true,"api_base":"https://e.com/#f"})", ""},
      {R"({"version":1,"signed_in":true,"api_base":"https://u@e.com/"})", ""},
      {R"({"version":1,"signed_in":true,"api_base":"http://e.com/"})", ""},
      {in + R"(,"username":"a\nb"})", ""},
      {in + R"(,"username":")" + std::string(257, 'a') + "\"}", ""},
      {in + R"(,"balance_usd":1})", ""},
      {in + R"(,"version":1})", ""},
      {R"({"version":1.0,"signed_in":false})", ""},
      {R"({"version":"1","signed_in":false})", ""},
      {R"({"version":2,"signed_in":false})", ""},
      {R"({"version":1,"signed_in":"true"})", ""},
      {R"({"version":1})", ""},
      {R"({"version":1,"signed_in":false} x)", ""},
      {R"({"version":1,"signed_in":false})"
       "\n",
       R"({"signed_in":false})"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto r = read_auth_status(c.doc);
    if (c.out.empty()) {
      EXPECT_FALSE(r) << c.doc;
      if (!r) {
        EXPECT_EQ(codeOf(r), "invalid_protocol");
      }
    } else {
      ASSERT_TRUE(r) << c.doc;
      EXPECT_EQ(r->toJSON().dump(), c.out);
    }
  }
  std::string doc = R"({"version":1,"signed_in":false})";
  // The same bound as for a login event: 31 bytes of record and 16353 blanks make exactly 16384.
  std::string exact = doc + std::string(16384 - doc.size(), ' ');
  EXPECT_TRUE(read_auth_status(exact));
  EXPECT_FALSE(read_auth_status(exact + " "));
}

// Reuses the login fixture under a name of its own, because gtest groups TEST_F tests by fixture
// class.
struct Status : Login {};

TEST_F(Status, SetsTheFlagUnlessASignOutOvertookIt) {
  sidecar(R"(echo '{"version":1,"signed_in":true,"api_base":"https://api.example.com"}')");
  auto v = auth_status(app, state);
  ASSERT_TRUE(v);
  EXPECT_TRUE(state.signed_in);

  // A status query that waits on a pipe while a sign-out runs.
  auto fifo = dir / "gate";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The shell blocks when it opens the pipe until a writer does too, and then until a whole line
  // arrives, so the status record is held back for as long as the test wants.
  sidecar("case \"$2\" in status) read x < '" + fifo.string() +
          R"('; echo '{"version":1,"signed_in":true,"api_base":"https://api.example.com"}';; logout) exit 0;; esac)");
  auto pending = std::async(std::launch::async, [&] { return auth_status(app, state); });
  // The sign-out must come while the query runs, not before it began: wait
  // until its sidecar reads the pipe (a writer can open it without waiting
  // only then).
  int gate = -1;
  // With O_NONBLOCK, opening a pipe for writing fails while nobody reads it, so the first success
  // proves that the sidecar has reached its read. The descriptor stays in gate for the write
  // below.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return (gate = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, std::chrono::seconds(20)))
      << "the status query never started its sidecar";
  ASSERT_TRUE(auth_logout(app, state));
  EXPECT_FALSE(state.signed_in);
  // The newline matters: read returns once it has a full line, and the sidecar then prints its now
  // outdated answer.
  EXPECT_EQ(::write(gate, "go\n", 3), 3);
  ::close(gate);
  auto late = pending.get();
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->signed_in);   // still answered to its caller
  EXPECT_FALSE(state.signed_in);  // but it cannot sign the user back in
}

TEST_F(Status, FailuresLeaveTheFlag) {
  // Starts as signed in, so that a failure that wrongly cleared the flag would show.
  state.signed_in = true;
  sidecar("echo 'Error: TOLLVANE_STATUS_ERROR:invalid_credentials' >&2; exit 1");
  EXPECT_EQ(codeOf(auth_status(app, state)), "unavailable");
  EXPECT_TRUE(state.signed_in);
  // Each record is valid alone and says signed out, yet together they are refused and must not
  // touch the flag.
  sidecar(R"(echo '{"version":1,"signed_in":false}'; echo '{"version":1,"signed_in":false}')");
  EXPECT_EQ(codeOf(auth_status(app, state)), "invalid_protocol");  // two records
  app.program = std::nullopt;
  EXPECT_EQ(codeOf(auth_status(app, state)), "sidecar_missing");
  EXPECT_TRUE(state.signed_in);
}

TEST_F(Status, LogoutFailuresStillSignOutAndClean) {
  int cleaned = 0;
  // Counts the call and reports success, since the count is above zero after the first increment.
  state.sign_out_cleanups.desktop_client_configs = [&] { return ++cleaned > 0; };
  state.signed_in = true;
  sidecar("exit 1");
  // The sidecar's failure is still reported, although the flag is cleared and the clean-up has
  // run.
  EXPECT_EQ(codeOf(auth_logout(app, state)), "unavailable");
  EXPECT_FALSE(state.signed_in);
  EXPECT_EQ(cleaned, 1);
  // A single sign-out, even a failed one, moves the generation on by two.
  EXPECT_EQ(state.logout_generation.load(), 2u);
  // A clean-up that failed is said as such: the sign-out did not finish.
  state.sign_out_cleanups.desktop_client_configs = [] { return false; };
  sidecar("exit 0");
  // The sidecar succeeded this time, so the code comes from the clean-up alone.
  EXPECT_EQ(codeOf(auth_logout(app, state)), "sign_out_incomplete");
  state.sign_out_cleanups = SignOutCleanups{};
  EXPECT_TRUE(auth_logout(app, state));
}

// Each app signs out with the clean-ups it was given: another state's
// clean-ups, and its record of a sign-out under way, are no part of it.
TEST_F(Status, SignOutRunsTheCleanUpsOfItsOwnState) {
  AuthState other;
  int othersRan = 0;
  // Reports failure if it is ever run, so a mix-up would fail the sign-out as well as raise the
  // count.
  other.sign_out_cleanups.desktop_client_configs = [&] { return ++othersRan < 0; };
  other.sign_out_cleanups.pending = [] { return true; };
  int ownRan = 0;
  state.sign_out_cleanups.desktop_client_configs = [&] { return ++ownRan > 0; };
  sidecar("exit 0");
  EXPECT_TRUE(auth_logout(app, state));
  EXPECT_EQ(ownRan, 1);
  EXPECT_EQ(othersRan, 0);
  EXPECT_FALSE(begin_pending_sign_out(state));
  EXPECT_TRUE(begin_pending_sign_out(other));
  // The successful begin above leaves this lock held, and the caller has to release it.
  other.lock.release();
}

}  // namespace
}  // namespace tollvane::desktop
