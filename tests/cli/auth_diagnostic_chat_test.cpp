// The diagnostics chat command: its input line, output records and codes.
#include <sstream>

#include <gtest/gtest.h>

#include "cli/wiring/entry.h"
#include "cli/cmd/auth/diagnostic_chat.h"
#include "cli/cmd/auth/machine_error.h"
#include "sdk/config/config.h"
#include "temp_env.h"
#include "tests/support/fake_service.h"

namespace tollvane::cmd {
namespace {

using testsupport::FakeReply;

using testing_env::Outcome;

// Runs the diagnostics chat command in-process and checks its stdin rules, its records on stdout
// and the coded errors on stderr. Each test through the entry feeds one request line to run(),
// which returns the status and both streams, while svc plays the service at the other end. Tests
// that need a reply call signIn() first, because the saved session carries the address of svc; one
// test calls the command before that to see the refusal. The decoder and the error mapping are
// also tested directly, without the command around them.
class DiagnosticChatCmdTest : public testing_env::TempConfigEnv {
 protected:
  testsupport::FakeService svc;
  // Valid and without a trailing newline, so that a case can add its own padding, newline or
  // further text.
  const std::string request = R"({"target_id":"codex","messages":[{"role":"user","content":"help"}]})";
  // An ASSERT in a helper leaves only the helper: after a failed save the test is marked failed
  // but its body goes on.
  void signIn() {
    config::Credentials c;
    c.APIBase = svc.url();
    c.AccessToken = "acc";
    c.UserID = 3;
    ASSERT_FALSE(store().Save(c));
  }
  Outcome run(const app::Words& args, const std::string& input) { return runEntry(args, input); }
};

TEST_F(DiagnosticChatCmdTest, InputLineRules) {
  struct Case {
    std::string input;
    std::string err;  // empty: accepted
  };
  // Sized so that request, pad and "\n" together are exactly kDiagnosticChatMaxInput bytes. That
  // case is accepted, which shows that the newline counts towards the limit; the next one has one
  // more space, is one byte over, and is refused.
  const std::string pad(kDiagnosticChatMaxInput - request.size() - 1, ' ');
  const std::vector<Case> cases = {
      {"", "request too large or empty"},
      {request + pad + "\n", ""},
      {request + pad + " \n", "request too large or empty"},
      {request, ""},
      {request + "\n{garbage", ""},
      {R"({"target_id":"t","messages":[{"role":"user","content":"x","mood":"sad"}]})", "json: unknown field \"mood\""},
      {R"({"target_id":"t","messages":[],"x":1})", "json: unknown field \"x\""},
      {R"({"target_id":"t","messages":[]})", "target and messages are required"},
      {R"({"target_id":"t","messages":[{"role":"system","content":"x"}]})", "invalid message role"},
      // JSON null is an absent text: the desktop app writes a finding's
      // missing section, detail and hint so.
      {R"({"target_id":"t","messages":[{"role":"user","content":null}],"diagnostics":[{"section":null,)"
       R"("name":"binary","status":"fail","detail":null,"hint":null},null]})",
       ""},
      {R"({"target_id":null,"messages":[{"role":"user","content":"x"}]})", "target and messages are required"},
      {R"({"target_id":"t","messages":[null]})", "invalid message role"},
      {R"({"target_id":"t","messages":[{"role":"user","content":5}]})",
       "json: cannot decode message.content: not a string"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    auto r = decodeDiagnosticChatInput(in);
    if (c.err.empty()) EXPECT_TRUE(r.ok()) << c.input.substr(0, 60) << ": " << r.error().message();
    else EXPECT_EQ(r.ok() ? std::string("accepted") : r.error().message(), c.err) << c.input.substr(0, 60);
  }
  // The decoder stops at the first newline, which is also why the garbage on a second line above
  // did no harm.
  std::istringstream rest(request + "\nNEXT");
  ASSERT_TRUE(decodeDiagnosticChatInput(rest).ok());
  std::string left;
  std::getline(rest, left);
  EXPECT_EQ(left, "NEXT") << "nothing after the newline is consumed";
}

TEST_F(DiagnosticChatCmdTest, CodesThroughTheEntry) {
  // Still signed out here, so these calls show the order of the checks: arguments, then input,
  // then session. The format name is case-sensitive, and --help counts as an invalid argument.
  EXPECT_EQ(run({"auth", "diagnostic-chat", "--format=NDJSON"}, request).err,
            "Error: TOLLVANE_DIAGNOSTIC_CHAT_ERROR:invalid_request: invalid arguments\n");
  EXPECT_EQ(run({"auth", "diagnostic-chat", "--help"}, request).err,
            "Error: TOLLVANE_DIAGNOSTIC_CHAT_ERROR:invalid_request: invalid arguments\n");
  EXPECT_EQ(run({"auth", "diagnostic-chat"}, "").err,
            "Error: TOLLVANE_DIAGNOSTIC_CHAT_ERROR:invalid_request: request too large or empty\n");
  EXPECT_EQ(run({"auth", "diagnostic-chat"}, request).err,
            "Error: TOLLVANE_DIAGNOSTIC_CHAT_ERROR:not_logged_in: not logged in\n");
  // The codes below come from the service's answers, which a command without a session would not
  // reach.
  signIn();
  struct Case {
    FakeReply reply;
    std::string code;
  };
  for (const Case& c : std::vector<Case>{{FakeReply::Text("no", 401), "not_logged_in"},
                                         {FakeReply::Text("later", 429), "daily_limit_reached"},
                                         {FakeReply::Text("down", 503), "unavailable"}}) {
    svc.route("POST", "/api/desktop/diagnostics/chat", c.reply);
    Outcome r = run({"auth", "diagnostic-chat"}, request);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 matches only at the start, so the code is fixed while the text after
    // it stays free.
    EXPECT_EQ(r.err.rfind("Error: TOLLVANE_DIAGNOSTIC_CHAT_ERROR:" + c.code + ": ", 0), 0u) << r.err;
  }
  svc.route("POST", "/api/desktop/diagnostics/chat",
            FakeReply::Envelope({{"message", "Use <b>"}, {"model", "m"}, {"remaining_today", 0}}));
  Outcome ok = run({"auth", "diagnostic-chat", "--format", "json"}, request);
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "{\"version\":1,\"message\":\"Use \\u003cb\\u003e\",\"model\":\"m\",\"remaining_today\":0}\n");
}

TEST_F(DiagnosticChatCmdTest, StreamLinesAndFailureAfterDeltas) {
  signIn();
  svc.route(
      "POST", "/api/desktop/diagnostics/chat/stream",
      FakeReply::Text("{\"version\":2,\"type\":\"delta\",\"delta\":\"A\"}\n"
                      "{\"version\":2,\"type\":\"delta\",\"delta\":\"B\"}\n"
                      "{\"version\":2,\"type\":\"done\",\"model\":\"deepseek-v4-flash\",\"remaining_today\":0}\n"));
  Outcome ok = run({"auth", "diagnostic-chat", "--format=ndjson"}, request);
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out,
            "{\"version\":2,\"type\":\"delta\",\"delta\":\"A\"}\n{\"version\":2,\"type\":\"delta\",\"delta\":\"B\"}\n"
            "{\"version\":2,\"type\":\"done\",\"model\":\"deepseek-v4-flash\",\"remaining_today\":0}\n");

  // The stream breaks off with an error record after two good deltas.
  svc.route("POST", "/api/desktop/diagnostics/chat/stream",
            FakeReply::Text("{\"version\":2,\"type\":\"delta\",\"delta\":\"A\"}\n"
                            "{\"version\":2,\"type\":\"delta\",\"delta\":\"B\"}\n"
                            "{\"version\":2,\"type\":\"error\",\"code\":\"invalid_request\"}\n"));
  Outcome bad = run({"auth", "diagnostic-chat", "--format=ndjson"}, request);
  EXPECT_EQ(bad.status, 1);
  // Deltas already printed stay on stdout; the error record is not passed on there and shows up
  // only as the failure on stderr.
  EXPECT_EQ(bad.out,
            "{\"version\":2,\"type\":\"delta\",\"delta\":\"A\"}\n{\"version\":2,\"type\":\"delta\",\"delta\":\"B\"}\n");
  // The stream's own invalid_request is reported as unavailable, so a caller does not take it for
  // a fault in its arguments; the service's word survives in the text.
  EXPECT_EQ(bad.err, "Error: TOLLVANE_DIAGNOSTIC_CHAT_ERROR:unavailable: diagnostic chat stream: invalid_request\n");
}

TEST(DiagnosticChatErrors, Mapping) {
  // No error in, no error out.
  EXPECT_FALSE(mapDiagnosticChatError({}));
  // Maps the error first, then reads the code back through the marker, as the stderr line would
  // show it.
  auto code = [](const base::Error& e) { return machineErrorCode(mapDiagnosticChatError(e), kDiagnosticChatMarker); };
  EXPECT_EQ(code(base::Error::WithPayload("x", api::DiagnosticChatStreamError{"daily_limit_reached"})),
            "daily_limit_reached");
  EXPECT_EQ(code(base::Error::WithPayload("x", api::DiagnosticChatStreamError{"unavailable"})), "unavailable");
  EXPECT_EQ(code(api::makeAPIError(401, "", "")), "not_logged_in");
  // The status is found through the added "send" layer, so callers may wrap a service error before
  // it is mapped.
  EXPECT_EQ(code(base::wrap(api::makeAPIError(429, "", ""), "send")), "daily_limit_reached");
}

}  // namespace
}  // namespace tollvane::cmd
