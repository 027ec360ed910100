// `tollvane feedback`: the human sentence, the desktop app's outcome line for
// every code, the stdin record and the limits.
#include "cli/cmd/feedback/feedback.h"

#include "account_fixture.h"
#include "base/flags.h"

namespace tollvane::cmd::feedback {
namespace {

using testing_env::FakeReply;

// Runs the feedback command with scripted words and standard input, then compares what it prints,
// the error it returns and the JSON body the fake service received. The service accepts every
// report by default; a test that needs a refusal registers the same route again, which takes the
// place of the earlier reply. Each run gets a new context, so output checks see only the latest
// run, while the service and sign-in state carry over between runs.
class FeedbackTest : public testing_env::AccountCommandTest {
 protected:
  void SetUp() override {
    AccountCommandTest::SetUp();
    svc.route("POST", "/api/user/feedback", FakeReply::JSON({{"success", true}}));
  }
  base::Error run(const app::Words& words, const std::string& input = "") {
    fresh(input);
    return feedback::Run(f->ctx, words);
  }
};

TEST_F(FeedbackTest, HumanModeSendsTheTrimmedReport) {
  ASSERT_FALSE(run({"--kind", " feature ", "--content", "  make it faster  ", "--contact", " me@x ", "--page-url",
                    "https://app/x"}));
  EXPECT_EQ(f->out.str(), "Thanks — your feedback was delivered.\n");
  // All four values lose their outer blanks where they had them, and the page address is sent as
  // page_url.
  EXPECT_EQ(lastBody(), R"({"kind":"feature","content":"make it faster","contact":"me@x","page_url":"https://app/x"})");
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST /api/user/feedback"}));
  ASSERT_FALSE(run({"--content", "x"}));
  // Without --kind the report is a bug, and options not given are left out of the body instead of
  // being sent empty.
  EXPECT_EQ(lastBody(), R"({"kind":"bug","content":"x"})");

  // Failures print nothing on standard output in human mode.
  EXPECT_EQ(run({"--content", "   "}).message(), "--content is required");
  EXPECT_EQ(f->out.str(), "");
  EXPECT_EQ(run({"extra"}).message(), "unexpected positional arguments: [extra]");
  EXPECT_FALSE(run({"help"}));
  // rfind with position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(f->out.str().rfind("tollvane feedback — ", 0), 0u);
  EXPECT_TRUE(base::is(run({"--json", "--help"}), base::ErrHelp));
  EXPECT_EQ(f->out.str(), "") << "no outcome line for a help request";
}

TEST_F(FeedbackTest, MachineOutcomeForEveryCode) {
  const std::string over2000(2001, 'a');
  std::string exactly2000;
  // Each é takes two bytes in UTF-8, so this text is 4000 bytes long yet must be accepted: the
  // limit counts characters, not bytes.
  for (int i = 0; i < 2000; ++i) exactly2000 += "é";
  struct Case {
    app::Words words;
    std::string input;
    std::function<void()> setup;
    std::string line;
  };
  // The stdin cases fix how input is read: text after the first JSON value is ignored, while
  // empty, cut-off or wrongly typed input is bad_input. A null or an empty object counts as a
  // record without content, and --content does not fill that gap when --stdin is given.
  const std::vector<Case> cases = {
      {{"--stdin", "--format=json"}, R"({"content":"ok"} trailing)", [] {}, R"({"ok":true})"},
      {{"--stdin", "--format=JSON"},
       "",
       [] {},
       R"({"ok":false,"code":"bad_input","message":"Could not read the submission from stdin."})"},
      {{"--stdin", "--json"},
       R"({"content":"cut)",
       [] {},
       R"({"ok":false,"code":"bad_input","message":"Could not read the submission from stdin."})"},
      {{"--stdin", "--json"},
       R"(["a"])",
       [] {},
       R"({"ok":false,"code":"bad_input","message":"Could not read the submission from stdin."})"},
      {{"--stdin", "--json"},
       R"({"content":5})",
       [] {},
       R"({"ok":false,"code":"bad_input","message":"Could not read the submission from stdin."})"},
      {{"--stdin", "--json"},
       "null",
       [] {},
       R"({"ok":false,"code":"content_empty","message":"--content is required"})"},
      {{"--stdin", "--json", "--content", "ignored"},
       "{}",
       [] {},
       R"({"ok":false,"code":"content_empty","message":"--content is required"})"},
      {{"--json", "--kind", "Bug", "--content", "x"},
       "",
       [] {},
       R"({"ok":false,"code":"invalid_kind","message":"--kind must be one of: bug | feature | other"})"},
      {{"--json", "--content", over2000},
       "",
       [] {},
       R"({"ok":false,"code":"content_too_long","message":"--content is limited to 2000 characters"})"},
      {{"--json", "--content", exactly2000}, "", [] {}, R"({"ok":true})"},
      {{"--json", "--content", "x", "--contact", std::string(201, 'c')},
       "",
       [] {},
       R"({"ok":false,"code":"contact_too_long","message":"--contact is limited to 200 characters"})"},
      {{"--json", "--content", "x"},
       "",
       [this] { signOut(); },
       R"({"ok":false,"code":"not_signed_in","message":"not logged in — run 'tollvane auth login' first"})"},
      {{"--json", "--content", "x"},
       "",
       [this] {
         // The service's own message is dropped for a 401; the user is told to log in again.
         svc.route("POST", "/api/user/feedback", FakeReply::JSON({{"message", "no"}}, 401));
       },
       R"({"ok":false,"code":"not_signed_in","message":"your session expired — run 'tollvane auth login' again"})"},
      {{"--json", "--content", "x"},
       "",
       [this] { svc.route("POST", "/api/user/feedback", FakeReply::EnvelopeError("slow \"down\"", "rate_limited")); },
       R"({"ok":false,"code":"rate_limited","message":"slow \"down\""})"},
      {{"--json", "--content", "x"},
       "",
       [this] {
         // An HTTP 200 is not enough: success false is still a failure, and with no message from
         // the service a fixed text is used.
         svc.route("POST", "/api/user/feedback", FakeReply::JSON({{"success", false}}));
       },
       R"({"ok":false,"code":"delivery_failed","message":"feedback was not accepted"})"},
      {{"--json", "--content", "x"},
       "",
       [this] { svc.route("POST", "/api/user/feedback", FakeReply::Text("down", 503)); },
       R"({"ok":false,"code":"delivery_failed","message":"tollvane api 503: down"})"},
  };
  for (const auto& c : cases) {
    // Signing in and restoring the accepting route come before setup, so a sign-out or refusal
    // from the previous case cannot leak into this one.
    signIn();
    svc.route("POST", "/api/user/feedback", FakeReply::JSON({{"success", true}}));
    c.setup();
    base::Error e = run(c.words, c.input);
    EXPECT_EQ(f->out.str(), c.line + "\n") << c.input;
    // The outcome line does not replace the returned error: every line other than the plain ok one
    // must come with a failure.
    EXPECT_EQ(static_cast<bool>(e), c.line != R"({"ok":true})");
  }
  // Without a code of its own a refusal is a delivery failure in human mode too.
  svc.route("POST", "/api/user/feedback", FakeReply::EnvelopeError("nope", "rate_limited"));
  EXPECT_EQ(run({"--content", "x"}).message(), "nope");
}

TEST_F(FeedbackTest, StdinRecordAndKind) {
  // Keys match in any letter case, unknown keys are skipped whatever their type, and --kind
  // applies when the record names no kind.
  ASSERT_FALSE(run({"--stdin", "--kind", "feature"}, R"({"CONTENT":" hi ","Page_URL":"u","x":[1]})"));
  EXPECT_EQ(lastBody(), R"({"kind":"feature","content":"hi","page_url":"u"})");
  // A blank kind counts as absent, so the default bug is used instead of failing as invalid_kind.
  ASSERT_FALSE(run({"--stdin"}, R"({"content":"hi","kind":"  "})"));
  EXPECT_EQ(lastBody(), R"({"kind":"bug","content":"hi"})");
  // Reading from stdin does not by itself select the JSON outcome; the text format keeps the human
  // sentence.
  ASSERT_FALSE(run({"--stdin", "--format=text"}, R"({"content":"hi","kind":"other"})"));
  EXPECT_EQ(f->out.str(), "Thanks — your feedback was delivered.\n");
}

TEST(FeedbackJSON, Escaping) {
  EXPECT_EQ(writeJSONString("a\"b\\c\nd\te\r\x01\x7f"), "\"a\\\"b\\\\c\\nd\\te\\r\\u0001\x7f\"");
  // U+2028 stays as its raw three bytes, and the lone byte 0xff, which is not valid UTF-8, becomes
  // the replacement character U+FFFD.
  EXPECT_EQ(writeJSONString("\xe2\x80\xa8 \xff"), "\"\xe2\x80\xa8 \xef\xbf\xbd\"");
  EXPECT_EQ(jsonFailure("c", "m"), R"({"ok":false,"code":"c","message":"m"})");
}

}  // namespace
}  // namespace tollvane::cmd::feedback
