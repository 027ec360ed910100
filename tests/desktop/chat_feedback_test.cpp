/*
 * Requests for the diagnostic chat and for feedback are built here, passed to a sidecar and its
 * output judged. The pure steps, which are validation, the request line, error mapping and reading
 * replies, are tested as tables of good and bad input. The rest runs small shell scripts in the
 * sidecar's place, so that real processes, pipes, exit codes and timeouts take part. In the
 * streaming tests a recording channel shows what had been forwarded before a failure ended the
 * chat.
 */
#include <gtest/gtest.h>

#include <future>

#include "base/fs.h"
#include "desktop/src/ai_diagnostics/chat.h"
#include "desktop/src/feedback/feedback.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop {
namespace {

using namespace std::chrono_literals;
using base::ojson;

// Builds a valid request by default, one user message for each text plus a single diagnostic.
// Tests then spoil one thing at a time, so a refusal can be put down to that change.
ojson request(std::vector<std::string> contents = {"hi"}, std::string target = "claude_code") {
  ojson r = {{"target_id", target}, {"messages", ojson::array()}, {"diagnostics", ojson::array()}};
  for (auto& c : contents) r["messages"].push_back({{"role", "user"}, {"content", c}});
  r["diagnostics"].push_back({{"name", "node"}, {"status", "ok"}});
  return r;
}

TEST(ValidateChatRequest, Table) {
  EXPECT_TRUE(validate_chat_request(request({"hi"}, "a")));
  EXPECT_TRUE(validate_chat_request(request({"hi"}, "a_1")));
  // The target id takes lower-case ASCII letters, digits and underscores and starts with a letter.
  // The last entry is a single accented letter in UTF-8.
  for (const char* bad : {"", "A1", "1a", "a-b", "\xC3\xA9"}) EXPECT_FALSE(validate_chat_request(request({"hi"}, bad)));
  EXPECT_FALSE(validate_chat_request(request({"hi"}, std::string(65, 'a'))));
  // Twenty messages is the most a request may hold, and it needs at least one.
  EXPECT_TRUE(validate_chat_request(request(std::vector<std::string>(20, "x"))));
  EXPECT_FALSE(validate_chat_request(request(std::vector<std::string>(21, "x"))));
  EXPECT_FALSE(validate_chat_request(request({})));
  // The limit of 8192 is for each message, not for the request as a whole; the length of the whole
  // line is checked separately.
  EXPECT_TRUE(validate_chat_request(request({std::string(8192, 'x')})));
  EXPECT_FALSE(validate_chat_request(request({std::string(8193, 'x')})));
  EXPECT_FALSE(validate_chat_request(request({" \t\n"})));
  EXPECT_FALSE(validate_chat_request(request({"\xE3\x80\x80"})));  // ideographic space only
  auto r = request();
  r["messages"][0]["role"] = "User";
  EXPECT_FALSE(validate_chat_request(r));
  r = request();
  r["diagnostics"][0]["status"] = "OK";
  EXPECT_FALSE(validate_chat_request(r));
  r = request();
  // An optional field may be empty or null, but if it has text the same 8192 limit holds, as the
  // section shows.
  r["diagnostics"][0]["detail"] = "";
  r["diagnostics"][0]["hint"] = nullptr;
  EXPECT_TRUE(validate_chat_request(r));
  r["diagnostics"][0]["section"] = std::string(8193, 's');
  EXPECT_FALSE(validate_chat_request(r));
}

TEST(ChatRequestLine, OneLineInDeclarationOrder) {
  auto r = request({"a \"quoted\"\nline"});
  // The line break inside the message is escaped, so the one real line break is the end of the
  // request, which is what lets the sidecar read it as a single line. Optional fields that were
  // not given are written as null.
  EXPECT_EQ(chat_request_line(r),
            R"({"target_id":"claude_code","messages":[{"role":"user","content":"a \"quoted\"\nline"}],)"
            R"("diagnostics":[{"section":null,"name":"node","status":"ok","detail":null,"hint":null}]})"
            "\n");
}

TEST(MapChatError, Table) {
  EXPECT_EQ(map_chat_error("Error: TOLLVANE_DIAGNOSTIC_CHAT_ERROR:not_logged_in\n"), "session_expired");
  // The daily limit wins although the other word comes first, so the mapping follows its own order
  // and not the order of the text.
  EXPECT_EQ(map_chat_error("not_logged_in daily_limit_reached"), "daily_limit_reached");
  EXPECT_EQ(map_chat_error("NOT_LOGGED_IN"), "unavailable");
  EXPECT_EQ(map_chat_error(""), "unavailable");
}

TEST(ReadChatResponse, Table) {
  EXPECT_TRUE(read_chat_response(R"({"version":1,"message":"a","model":"deepseek-v4-flash","remaining_today":20})"));
  // Each entry departs from the accepted reply in a single respect, among them an unknown key and
  // a second JSON value after the first. The count remaining may be at most 20.
  for (const char* bad : {
           R"({"version":1,"message":"a","model":"deepseek-v4-flash","remaining_today":21})",
           R"({"version":2,"message":"a","model":"deepseek-v4-flash","remaining_today":2})",
           R"({"version":1,"message":"a","model":"deepseek-v4-flash ","remaining_today":2})",
           R"({"version":1,"message":"  ","model":"deepseek-v4-flash","remaining_today":2})",
           R"({"version":1,"message":"a","model":"deepseek-v4-flash","remaining_today":300})",
           R"({"version":1,"message":"a","model":"deepseek-v4-flash","remaining_today":-1})",
           R"({"version":1,"message":"a","model":"deepseek-v4-flash","remaining_today":2,"x":1})",
           R"({"version":1,"message":"a","model":"deepseek-v4-flash","remaining_today":2} {})",
           "",
       })
    EXPECT_FALSE(read_chat_response(bad)) << bad;
}

// Each test writes its own sidecar script and streams into one recording channel. `sent` keeps
// each message's sequence number beside it, and the chat state is shared by all the runs within a
// test.
struct Chat : ::testing::Test {
  testsupport::TempDir dir;
  testing::SidecarApp app;
  DiagnosticChatState state;
  std::vector<std::pair<std::uint64_t, ojson>> sent;
  Channel channel{7, [this](std::uint64_t, std::uint64_t seq, const ojson& m) { sent.emplace_back(seq, m); }};
  void sidecar(const std::string& body) { app.program = testing::writeScript(dir / "tollvane-sidecar", body); }
  // The JSON is put between single quotes for the shell, so the delta must not contain a single
  // quote itself.
  static std::string delta(const std::string& d) {
    return "echo '" + ojson{{"type", "delta"}, {"version", 2}, {"delta", d}}.dump() + "'\n";
  }
  static std::string done() {
    return R"(echo '{"type":"done","version":2,"model":"deepseek-v4-flash","remaining_today":4}')"
           "\n";
  }
};

TEST_F(Chat, DeltasArriveInOrderThenDone) {
  // After the done message the script still writes to its error output and exits with 1; neither
  // undoes a chat that was complete.
  sidecar("read line\n" + delta("Hel") + delta("lo") + delta("   ") + done() + "echo late >&2\nexit 1");
  auto r = diagnostic_chat_stream(app, state, request(), channel);
  ASSERT_TRUE(r) << codeOf(r);
  // Three deltas and the done message: a delta of nothing but spaces is still forwarded.
  ASSERT_EQ(sent.size(), 4u);
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].first, i);
  EXPECT_EQ(sent[0].second.dump(), R"({"type":"delta","version":2,"delta":"Hel"})");
  EXPECT_EQ(sent[1].second["delta"], "lo");
  EXPECT_EQ(sent[3].second.dump(), R"({"type":"done","version":2,"model":"deepseek-v4-flash","remaining_today":4})");
}

TEST_F(Chat, StreamFailures) {
  struct Case {
    std::string script, code;
    std::size_t forwarded;
  };
  // The reply's text may total 8192. The deltas of 8000 and 192 reach that exactly and are
  // forwarded, and the single letter after them breaks the limit, so two messages arrive before
  // the failure. Done without any delta, a missing done and a line after done are all protocol
  // errors. Endless wrong output gives invalid_protocol, endless error output sidecar_io.
  const Case cases[] = {
      {"read line\n" + delta("a") + delta("b") +
           "echo 'TOLLVANE_DIAGNOSTIC_CHAT_ERROR:daily_limit_reached' >&2\nexit 1",
       "daily_limit_reached", 2},
      {"read line\n" + done(), "invalid_protocol", 0},
      {"read line\n" + delta(std::string(8000, 'x')) + delta(std::string(192, 'y')) + delta("z"), "invalid_protocol",
       2},
      {"read line\n" + delta(std::string(8193, 'x')), "invalid_protocol", 0},
      {"read line\n" + delta("a") + "exit 0", "invalid_protocol", 1},
      {"read line\n" + delta("a") + done() + "echo", "invalid_protocol", 2},
      {"read line\n" + std::string(R"(echo '{"type":"error","version":2}')"), "invalid_protocol", 0},
      {"read line\nyes", "invalid_protocol", 0},
      {"read line\nyes >&2", "sidecar_io", 0},
  };
  for (const auto& c : cases) {
    // Some scripts hold thousands of filler letters, so the trace shows only the start.
    SCOPED_TRACE(c.script.substr(0, 120));
    sent.clear();
    sidecar(c.script);
    EXPECT_EQ(codeOf(diagnostic_chat_stream(app, state, request(), channel)), c.code);
    EXPECT_EQ(sent.size(), c.forwarded);
  }
}

TEST_F(Chat, ASilentSidecarTimesOutAndTheNextChatRuns) {
  // With exec the shell turns into the sleep, so there is one process to stop and no child left
  // holding the output open.
  sidecar("read line\n" + delta("a") + "exec sleep 30");
  // Far above the moment the sidecar takes to start and send its delta,
  // which a loaded machine can stretch.
  EXPECT_EQ(codeOf(diagnostic_chat_stream(app, state, request(), channel, 3s)), "timeout");
  EXPECT_EQ(sent.size(), 1u);
  // Uses the same state again: a chat that timed out must not leave it marked as busy.
  sidecar("read line\n" + delta("b") + done());
  EXPECT_TRUE(diagnostic_chat_stream(app, state, request(), channel));
}

TEST_F(Chat, TooLongARequestLineStartsNoClient) {
  auto marker = dir / "started";
  sidecar("touch '" + marker.string() + "'");
  // Five messages of 8000 letters each pass the limits on count and size, but together they make a
  // line of over 40000 characters.
  auto big = request(std::vector<std::string>(5, std::string(8000, 'x')));
  EXPECT_EQ(codeOf(diagnostic_chat_stream(app, state, big, channel)), "invalid_protocol");
  EXPECT_EQ(codeOf(diagnostic_chat(app, state, big)), "invalid_protocol");
  // The script's only act is to create this file, so its absence shows that neither call started
  // the process.
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(Chat, OneShotReadsTheReplyAndTheClientGetsTheLine) {
  auto got = dir / "got";
  // With -r, read leaves the backslashes of the JSON alone. It also removes the line end, which
  // the comparison below adds back.
  sidecar("read -r line; printf '%s' \"$line\" > '" + got.string() +
          R"('; echo '{"version":1,"message":"fine","model":"deepseek-v4-flash","remaining_today":3}')");
  auto r = diagnostic_chat(app, state, request());
  ASSERT_TRUE(r) << codeOf(r);
  EXPECT_EQ(r->dump(), R"({"version":1,"message":"fine","model":"deepseek-v4-flash","remaining_today":3})");
  EXPECT_EQ(base::readFile(got).value_or("") + "\n", chat_request_line(request()));
  sidecar("echo 'Error: TOLLVANE_DIAGNOSTIC_CHAT_ERROR:not_logged_in' >&2; exit 1");
  EXPECT_EQ(codeOf(diagnostic_chat(app, state, request())), "session_expired");
}

TEST(ReadFeedbackOutcome, Table) {
  // An empty code stands for success. Lines of plain text before the outcome are skipped, but a
  // line that opens like an object and does not parse fails the whole output, even with a good
  // line after it. A code that is not recognised, such as bad_input, becomes feedback_failed, and
  // a repeated key is refused.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"ok":true})", ""},
      {"progress\n"
       R"(  {"ok":true,"message":"x"})",
       ""},
      {"{not json\n"
       R"({"ok":true})",
       "feedback_failed"},
      {R"({"ok":false,"code":"rate_limited","message":"slow down"})", "rate_limited"},
      {R"({"ok":false,"code":"content_too_long"})", "content_too_long"},
      {R"({"ok":false,"code":"bad_input"})", "feedback_failed"},
      {R"({"ok":false})", "feedback_failed"},
      {R"({"ok":true,"ok":true})", "feedback_failed"},
      {"", "feedback_failed"},
  };
  for (auto [out, code] : cases) {
    auto r = read_feedback_outcome(out);
    if (*code == 0) {
      EXPECT_TRUE(r) << out;
    } else {
      EXPECT_EQ(codeOf(r), code) << out;
    }
  }
}

TEST(SendFeedback, PayloadWithoutLineEndAndLimits) {
  testsupport::TempDir dir;
  testing::SidecarApp app;
  auto got = dir / "got";
  // The client reads exactly the payload's bytes: no line end follows it.
  const std::string payload = R"({"kind":"bug","content":"it broke","contact":"me@example.com","page_url":"overview"})";
  app.program = testing::writeScript(dir / "tollvane-sidecar", "head -c " + std::to_string(payload.size()) + " > '" +
                                                                   got.string() +
                                                                   "'; echo '{\"ok\":false,\"code\":\"x\"}'; exit 1");
  // The script reports the unknown code x, so the caller sees the general failure. The payload
  // comparison that follows also fixes the order of the keys.
  EXPECT_EQ(codeOf(send_feedback(app, "bug", "it broke", "me@example.com", "overview")), "feedback_failed");
  EXPECT_EQ(base::readFile(got).value_or(""), payload);
  // Had the script answered this time, the code would again be feedback_failed; invalid_protocol
  // shows that the size was refused first.
  EXPECT_EQ(codeOf(send_feedback(app, "bug", std::string(40000, 'a'), "", "p")), "invalid_protocol");
}

}  // namespace
}  // namespace tollvane::desktop
