// `seller setup` in-process with scripted answers: the questions in order,
// the words handed to add-key or add-oauth (seen as the requests the service
// gets), the blob rule of the key questions, a no at the confirmation, an
// ineligible seller, and an interrupt during the linking step.
#include "cli/cmd/seller/setup.h"

#include "base/flags.h"
#include "cli/app/exit_status.h"
#include "cli/internal/cliprompt/interactive.h"
#include "seller_fixture.h"

namespace tollvane::cmd::seller {
namespace {

using testing_env::eligibility;
using testing_env::FakeReply;
using Strings = std::vector<std::string>;
using Line = base::Result<std::string>;

const std::string kBlobNotice =
    "That looks like an OAuth/JSON credential blob.\n"
    "OAuth credentials cannot be combined with other keys in a backup pool — they must be the only key on the "
    "channel.\n"
    "Re-enter a plain API key, or press Ctrl-C to abort and re-run with the OAuth blob as the only key.\n";

class SellerSetup : public testing_env::SellerCommandTest {
 protected:
  void SetUp() override {
    SellerCommandTest::SetUp();
    svc.route("GET", "/api/seller/eligibility", FakeReply::Envelope(eligibility()));
    svc.route("POST", "/api/seller/channel", FakeReply::Envelope({{"id", 12}}));
    sent();
  }
  // The wizard with these answers: the method, the typed lines (choices and
  // optional answers included), the yes/no answers.
  base::Error wizard(int method, std::vector<Line> lines, std::vector<base::Result<bool>> yesNo) {
    fresh();
    f->prompter.picks = {method};
    f->prompter.lines.assign(std::move(lines));
    f->prompter.answers.assign(std::move(yesNo));
    return seller::Run(f->ctx, {"setup"});
  }
  Strings asked(std::size_t from = 0) const {
    return Strings(f->prompter.asked.begin() + static_cast<std::ptrdiff_t>(from), f->prompter.asked.end());
  }
};

TEST_F(SellerSetup, TheAPIKeyBranchHandsItsAnswersToAddKey) {
  ASSERT_FALSE(
      wizard(0, {Line("xai"), Line("chan"), Line(" sk-1 "), Line(""), Line("grok-4"), Line("")}, {false, true}));
  EXPECT_EQ(lastBody(), R"({"name":"chan","kind_slug":"xai","keys":["sk-1"],"models":"grok-4"})");
  EXPECT_EQ(sent(), (Strings{"GET /api/seller/eligibility", "GET /api/seller/eligibility", "POST /api/seller/channel"}))
      << "add-key asks for the eligibility again";
  EXPECT_EQ(asked(),
            (Strings{"Authentication method | API key             — paste a vendor key (openai / anthropic / etc.) | "
                     "Codex / ChatGPT OAuth — bind a ChatGPT Plus subscription (device flow, no token paste) | "
                     "Claude OAuth        — bind an Anthropic Claude subscription (one paste from the browser) | "
                     "Gemini OAuth        — bind a Google Gemini account (full one-click)",
                     "Upstream type | openai | claude | gemini | codex | vertex | aws | xai | deepseek", "Channel name",
                     "Upstream API key", "Remark for key #1 (optional) (optional)", "Add another backup key? [y/N]",
                     "Models (comma-separated)", "Internal remark (optional) (optional)", "Submit? [Y/n]"}));
  EXPECT_EQ(f->prompter.preselected.at(0), 0);
  EXPECT_EQ(out(),
            "Marketplace eligibility:\n"
            "  [x] marketplace enabled\n"
            "  [x] account active\n"
            "  [x] email verified\n"
            "  [x] account ≥ 7 day(s) old\n"
            "  [x] has at least one successful consumption\n"
            "  [x] under channel cap (1 / 5)\n"
            "\n"
            "Mounting a new channel. Press Esc / Ctrl+C to cancel.\n"
            "\n"
            "\n"
            "About to mount: chan / type=xai / models=grok-4\n"
            "Mounted channel #12 (chan, type=xai).\n"
            "Status: enabled. Run 'tollvane seller list' to inspect, or visit the dashboard.\n");
}

TEST_F(SellerSetup, KeyRemarksLineUpWithTheirKeys) {
  struct Case {
    std::vector<Line> lines;
    std::vector<base::Result<bool>> yesNo;
    std::string body;
    std::string summary;
  };
  for (
      const Case& c : std::vector<Case>{
          // Only the second key has a remark: both positions are sent.
          {{Line("openai"), Line("c"), Line("k1"), Line(""), Line("k2"), Line("second"), Line("m"), Line("team")},
           {true, false, true},
           R"({"name":"c","kind_slug":"openai","keys":["k1","k2"],"key_remarks":["","second"],"models":"m","remark":"team"})",
           "About to mount: c / type=openai / models=m with 2-key backup pool\n"},
          // No remark at all: no --key-remark.
          {{Line("claude"), Line("c"), Line("k1"), Line(""), Line("k2"), Line(""), Line("k3"), Line(""), Line("m"),
            Line("")},
           {true, true, false, true},
           R"({"name":"c","kind_slug":"anthropic","keys":["k1","k2","k3"],"models":"m"})",
           "About to mount: c / type=claude / models=m with 3-key backup pool\n"},
      }) {
    ASSERT_FALSE(wizard(0, c.lines, c.yesNo));
    EXPECT_EQ(lastBody(), c.body);
    EXPECT_NE(out().find("\n" + c.summary), std::string::npos) << out();
  }
}

TEST_F(SellerSetup, ABlobKeyIsTheChannelsOnlyKey) {
  // As the first key it ends the key questions at once.
  ASSERT_FALSE(wizard(
      0, {Line("vertex"), Line("c"), Line(R"({"type":"service_account"})"), Line(""), Line("m"), Line("")}, {true}));
  EXPECT_EQ(lastBody(),
            R"({"name":"c","kind_slug":"vertex_ai","keys":["{\"type\":\"service_account\"}"],"models":"m"})");
  EXPECT_EQ(asked(2), (Strings{"Channel name", "Upstream API key", "Remark for key #1 (optional) (optional)",
                               "Models (comma-separated)", "Internal remark (optional) (optional)", "Submit? [Y/n]"}));

  // As a backup key it is refused with the notice and the same number is asked again.
  ASSERT_FALSE(wizard(0,
                      {Line("openai"), Line("c"), Line("k1"), Line(""), Line(R"( {"refresh_token":"r"})"), Line("k2"),
                       Line(""), Line("m"), Line("")},
                      {true, false, true}));
  EXPECT_EQ(asked(2), (Strings{"Channel name", "Upstream API key", "Remark for key #1 (optional) (optional)",
                               "Add another backup key? [y/N]", "Backup key #2", "Backup key #2",
                               "Remark for key #2 (optional) (optional)", "Add another backup key? [y/N]",
                               "Models (comma-separated)", "Internal remark (optional) (optional)", "Submit? [Y/n]"}));
  EXPECT_NE(out().find("\n" + kBlobNotice + "\nAbout to mount: c / type=openai / models=m with 2-key backup pool\n"),
            std::string::npos)
      << out();
  EXPECT_EQ(lastBody(), R"({"name":"c","kind_slug":"openai","keys":["k1","k2"],"models":"m"})");
}

TEST_F(SellerSetup, NoAtTheConfirmationSubmitsNothing) {
  ASSERT_FALSE(wizard(0, {Line("openai"), Line("c"), Line("k"), Line(""), Line("m"), Line("")}, {false, false}));
  EXPECT_TRUE(out().ends_with("\nCancelled — nothing was submitted.\n")) << out();
  EXPECT_EQ(sent(), (Strings{"GET /api/seller/eligibility"}));
  ASSERT_FALSE(wizard(3, {Line("c"), Line("m")}, {false}));
  EXPECT_TRUE(out().ends_with("\nCancelled — nothing was submitted.\n")) << out();
  EXPECT_EQ(sent(), (Strings{"GET /api/seller/eligibility"}));
}

TEST_F(SellerSetup, TheLinkingBranchHandsItsAnswersToAddOAuth) {
  struct Case {
    int method;
    std::string kind, models, start, error;
  };
  svc.route("POST", "/api/seller/codex/device/start", FakeReply::EnvelopeError("codex is off"));
  svc.route("POST", "/api/seller/claude/oauth/start", FakeReply::EnvelopeError("claude is off"));
  svc.route("POST", "/api/seller/gemini/oauth/start", FakeReply::EnvelopeError("gemini is off"));
  for (const Case& c : std::vector<Case>{
           {1, "codex", "gpt-4o,gpt-4o-mini,o1,o1-mini", "/api/seller/codex/device/start",
            "start codex device-auth: codex is off"},
           {2, "claude", "claude-3-5-sonnet-latest,claude-3-opus-latest", "/api/seller/claude/oauth/start",
            "claude is off"},
           {3, "gemini", "gemini-1.5-pro,gemini-1.5-flash", "/api/seller/gemini/oauth/start", "gemini is off"},
       }) {
    SCOPED_TRACE(c.kind);
    // The models question offers the kind's list; the answer given is what goes on.
    EXPECT_EQ(wizard(c.method, {Line("My " + c.kind), Line("m1,m2")}, {true}).message(), c.error);
    EXPECT_EQ(asked(1), (Strings{"Channel name", "Models (comma-separated) [" + c.models + "]", "Submit? [Y/n]"}));
    EXPECT_NE(out().find("\n\nAbout to mount via " + c.kind + " OAuth: My " + c.kind + " / models=m1,m2\n"),
              std::string::npos)
        << out();
    EXPECT_EQ(sent(), (Strings{"GET /api/seller/eligibility", "GET /api/seller/eligibility", "POST " + c.start}));
  }
  for (const auto& q : asked()) EXPECT_EQ(q.find("ntigravity"), std::string::npos) << "not offered";
}

TEST_F(SellerSetup, StartsOnlyForAnEligibleSeller) {
  svc.route("GET", "/api/seller/eligibility", FakeReply::Envelope(eligibility({{"eligible", false}})));
  fresh();
  ASSERT_FALSE(seller::Run(f->ctx, {"setup"}));
  EXPECT_TRUE(f->prompter.asked.empty());
  EXPECT_NE(out().find("  [x] under channel cap (1 / 5)\n\nYou don't meet the mount requirements yet. Fix the items "
                       "above first, then re-run.\nDashboard: " +
                       svc.url() + "/seller/channels\n"),
            std::string::npos)
      << out();
  EXPECT_EQ(sent(), Strings{"GET /api/seller/eligibility"});

  svc.route("GET", "/api/seller/eligibility", FakeReply::Text("", 401));
  EXPECT_EQ(run({"setup"}).message(), "your session expired — run 'tollvane auth login' again");
  EXPECT_TRUE(f->prompter.asked.empty());
  EXPECT_EQ(run({"setup", "x"}).message(), "unexpected positional arguments: [x]");
  EXPECT_TRUE(base::is(run({"setup", "-h"}), base::ErrHelp));
  EXPECT_NE(err().find("seller setup"), std::string::npos);
  signOut();
  EXPECT_EQ(run({"setup"}).message(), "not logged in — run 'tollvane auth login' first");
}

TEST_F(SellerSetup, ACancelledQuestionEndsTheWizard) {
  // No scripted answer left: the fake prompter cancels like Esc does.
  EXPECT_TRUE(base::is(wizard(0, {Line("openai"), Line("c")}, {}), cliprompt::ErrPickCancelled));
  EXPECT_EQ(asked().back(), "Upstream API key");
  EXPECT_TRUE(base::is(wizard(0, {}, {}), cliprompt::ErrPickCancelled));
  fresh();
  EXPECT_TRUE(base::is(seller::Run(f->ctx, {"setup"}), cliprompt::ErrPickCancelled)) << "the method picker cancelled";
  EXPECT_EQ(sent(),
            (Strings{"GET /api/seller/eligibility", "GET /api/seller/eligibility", "GET /api/seller/eligibility"}));
}

TEST_F(SellerSetup, AnInterruptDuringLinkingEndsTheWizardWith130) {
  testing_env::IgnoreStopSignals guard;
  svc.route("POST", "/api/seller/gemini/oauth/start",
            FakeReply::Envelope({{"authorize_url", "https://accounts.example/o"}, {"state", "S1"}}));
  fresh();
  f->prompter.picks = {3};
  f->prompter.lines = {Line("G"), Line("gemini-1.5-pro")};
  f->prompter.answers = {true};
  // Ctrl+C while the browser shows the vendor page.
  f->opener.onOpen = [](const std::string&) { ::raise(SIGINT); };
  Error e = seller::Run(f->ctx, {"setup"});
  const auto* exit = base::as<app::ExitStatus>(e);
  ASSERT_NE(exit, nullptr) << e.message();
  EXPECT_EQ(exit->status, 130);
  EXPECT_TRUE(out().ends_with("...\nLogin cancelled.\n")) << out();
  EXPECT_EQ(sent(), (Strings{"GET /api/seller/eligibility", "GET /api/seller/eligibility",
                             "POST /api/seller/gemini/oauth/start"}));
}

}  // namespace
}  // namespace tollvane::cmd::seller
