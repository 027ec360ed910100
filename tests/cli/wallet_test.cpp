// `tollvane wallet` history, info and redeem, and `wallet topup`'s
// signed-in dashboard link.
#include "cli/cmd/wallet/wallet.h"

#include "account_fixture.h"
#include "cli/internal/cliprompt/prompt_io.h"

namespace tollvane::cmd::wallet {
namespace {

using testing_env::FakeReply;

// Runs a wallet command in a context made anew for each call, with input as its standard input.
// Output therefore never piles up: after several runs f->out holds the text of the last one.
class WalletTest : public testing_env::AccountCommandTest {
 protected:
  base::Error run(const app::Words& words, const std::string& input = "") {
    fresh(input);
    return wallet::Run(f->ctx, words);
  }
};

// The second row gathers the edge cases. The provider is added after a slash when it differs from
// the method, 0.456 is rounded to 0.46, a time of 0 prints as the start of 1970, and the terminal
// sequence in the trade number is removed. Times are shown in UTC.
TEST_F(WalletTest, History) {
  svc.route("GET", "/api/user/topup/self",
            FakeReply::Envelope({{"total", 41},
                                 {"items",
                                  {{{"id", 5},
                                    {"amount", 500000},
                                    {"money", 10},
                                    {"trade_no", "T-1"},
                                    {"payment_method", "stripe"},
                                    {"payment_provider", "stripe"},
                                    {"create_time", 1769817900},
                                    {"status", "success"}},
                                   {{"id", 6},
                                    {"amount", 1},
                                    {"money", 0.456},
                                    {"trade_no", "T-2\x1b[2J"},
                                    {"payment_method", "alipay"},
                                    {"payment_provider", "rodiz"},
                                    {"create_time", 0},
                                    {"status", "pending"}}}}}));
  struct Case {
    app::Words words;
    std::string target;
  };
  // The page size defaults to 20, and no page is sent unless one is given. A zero drops the
  // parameter from the query, so the server's own default applies. The space in the keyword is
  // sent as a plus sign.
  for (const Case& c : std::vector<Case>{
           {{"history"}, "GET /api/user/topup/self?page_size=20"},
           {{"history", "--page", "0", "--limit", "0"}, "GET /api/user/topup/self"},
           {{"history", "--page=2", "--keyword", "T 1"}, "GET /api/user/topup/self?keyword=T+1&p=2&page_size=20"}}) {
    ASSERT_FALSE(run(c.words));
    // sent() hands over the requests made since it was last called, so each pass sees just its
    // own.
    EXPECT_EQ(sent(), (std::vector<std::string>{c.target}));
  }
  EXPECT_EQ(f->out.str(),
            "2 row(s) of 41 total:\n"
            "  2026-01-31 00:05:00  [#5]  stripe  amount=500000  money=10.00  status=success  trade=T-1\n"
            "  1970-01-01 00:00:00  [#6]  alipay/rodiz  amount=1  money=0.46  status=pending  trade=T-2\n");
  // A null list must be accepted like an empty one.
  svc.route("GET", "/api/user/topup/self", FakeReply::Envelope({{"total", 0}, {"items", nullptr}}));
  ASSERT_FALSE(run({"history"}));
  EXPECT_EQ(f->out.str(), "No topups recorded.\n");
  EXPECT_EQ(run({"history", "x"}).message(), "unexpected positional arguments: [x]");
  EXPECT_EQ(run({"history", "--limit", "ten"}).message(), "invalid value \"ten\" for flag -limit: parse error");
}

// Discount tiers are sorted by number: 50, 100, 1000, where text order would put 50 last.
// Suggested amounts get two decimals but rates print as they are. A payment method without a type
// or minimum is still listed, with blanks.
TEST_F(WalletTest, Info) {
  svc.route("GET", "/api/user/topup/info",
            FakeReply::Envelope(
                {{"enable_rodiz_topup", true},
                 {"rodiz_min_topup", 5},
                 {"min_topup", 2},
                 {"pay_methods", {{{"name", "Card"}, {"type", "stripe"}, {"min_topup", "1"}}, {{"name", "Wire"}}}},
                 {"amount_options", {10, 20.5}},
                 {"discount", {{"1000", 0.9}, {"50", 1}, {"100", 0.95}}},
                 {"topup_link", "https://pay.example/t"}}));
  ASSERT_FALSE(run({"info"}));
  EXPECT_EQ(f->out.str(),
            "Payment methods:\n"
            "  - Card (type=stripe, min=1)\n"
            "  - Wire (type=, min=)\n"
            "\nFeature flags:\n"
            "  rodiz:        true (min=5)\n"
            "\nOverall minimum top-up: 2\n"
            "\nSuggested amounts: 10.00, 20.50\n"
            "\nDiscount tiers:\n"
            "  ≥50 → ×1\n"
            "  ≥100 → ×0.95\n"
            "  ≥1000 → ×0.9\n"
            "\nDashboard top-up: https://pay.example/t\n"
            "\nFor card / e-wallet payments use 'tollvane wallet topup' (browser flow).\n");
  // With an empty answer the optional sections disappear, while payment methods and feature flags
  // stay and show their defaults.
  svc.route("GET", "/api/user/topup/info", FakeReply::Envelope(base::ojson::object()));
  ASSERT_FALSE(run({"info"}));
  EXPECT_EQ(f->out.str(),
            "Payment methods:\n  (none enabled — admin needs to configure at least one)\n"
            "\nFeature flags:\n  rodiz:        false (min=0)\n"
            "\nFor card / e-wallet payments use 'tollvane wallet topup' (browser flow).\n");
}

// A key may begin with a dash and is not mistaken for a flag. A lone dash reads the key from
// standard input: the first line, trimmed, with later lines ignored.
TEST_F(WalletTest, Redeem) {
  svc.route("POST", "/api/user/topup", FakeReply::Envelope(250000));
  ASSERT_FALSE(run({"redeem", "-KEY-1"}));
  EXPECT_EQ(f->out.str(), "Redeemed: +250000 quota credited.\n");
  EXPECT_EQ(lastBody(), R"({"key":"-KEY-1"})");
  ASSERT_FALSE(run({"redeem", "-"}, "  key-from-stdin \nmore"));
  EXPECT_EQ(lastBody(), R"({"key":"key-from-stdin"})");
  // Throws away the requests recorded so far, so the emptiness check after the loop proves that
  // none of the bad inputs reached the server. A code is not spent by a mistyped command.
  sent();
  const std::vector<std::pair<std::pair<app::Words, std::string>, std::string>> errors = {
      {{{"redeem"}, ""}, "usage: tollvane wallet redeem <key>"},
      {{{"redeem", "-"}, ""}, "usage: tollvane wallet redeem <key>"},
      {{{"redeem", "-"}, "   \n"}, "usage: tollvane wallet redeem <key>"},
      {{{"redeem", "-"}, std::string(70000, 'k')}, "usage: tollvane wallet redeem <key>: input line too long"},
      {{{"redeem", "k", "extra"}, ""}, "unexpected positional arguments: [extra]"},
      {{{"redeem", "k", "--x"}, ""}, "flag provided but not defined: -x"},
  };
  for (const auto& [in, want] : errors) EXPECT_EQ(run(in.first, in.second).message(), want);
  EXPECT_TRUE(sent().empty());
  svc.route("POST", "/api/user/topup", FakeReply::EnvelopeError("key already used"));
  EXPECT_EQ(run({"redeem", "k"}).message(), "key already used");
  // The word help in place of a key prints the usage and succeeds instead of being redeemed.
  EXPECT_FALSE(run({"redeem", "help"}));
  EXPECT_EQ(f->out.str(), "usage: tollvane wallet redeem <key>\n");
}

// A missing subcommand prints the help text and still fails, so scripts notice it. A login the
// server rejects and no login at all give different messages; signOut comes last because the 401
// case needs a stored login.
TEST_F(WalletTest, DispatchAndSession) {
  EXPECT_EQ(run({}).message(), "missing subcommand (try 'tollvane wallet help')");
  EXPECT_EQ(f->out.str().rfind("tollvane wallet — ", 0), 0u);
  EXPECT_EQ(run({"nope"}).message(), "unknown 'wallet' subcommand \"nope\"");
  svc.route("GET", "/api/user/topup/info", FakeReply::JSON({{"message", "expired"}}, 401));
  EXPECT_EQ(run({"info"}).message(), "your session expired — run 'tollvane auth login' again");
  signOut();
  EXPECT_EQ(run({"info"}).message(), "not logged in — run 'tollvane auth login' first");
}

// These calls go to Topup directly instead of through run, so the test makes its own fresh context
// wherever it compares output. The phrase comes from the server and loses its colour codes before
// it is shown.
TEST_F(WalletTest, TopupShowsTheLinkAndThePhrase) {
  svc.route(
      "POST", "/api/cli/jump-session",
      FakeReply::Envelope({{"session_id", "js-1"}, {"verification_phrase", "blue\x1b[31m otter"}, {"expires_in", 90}}));
  fresh();
  f->prompter.answers = {true};
  ASSERT_FALSE(Topup(f->ctx, {}));
  const std::string link = svc.url() + "/wallet?jump_session=js-1";
  EXPECT_EQ(f->out.str(),
            "\nBefore opening the browser, verify this is the real Tollvane dashboard.\n\n"
            "  URL:     " +
                link +
                "\n"
                "  Phrase:  blue otter\n"
                "  (this session expires in ~90 seconds)\n"
                "\nCheck TWO things after the browser opens:\n"
                "  1) The page URL above must be on YOUR Tollvane origin\n"
                "     (app.tollvane.ai, or your own self-hosted dashboard).\n"
                "  2) The page header must show the SAME phrase above.\n"
                "If either differs, close the tab — you may be looking at a phishing page.\n\n"
                "\nBrowser opened. Verify the phrase on the page matches the one above.\n");
  EXPECT_EQ(f->opener.opened, (std::vector<std::string>{link}));
  EXPECT_EQ(f->prompter.asked, (std::vector<std::string>{"Open the browser now? [Y/n]"}));

  fresh();
  // End of input at the prompt is not a refusal: the command succeeds and leaves the link to be
  // copied. An explicit no, tested next, ends with an error even with --no-browser.
  f->prompter.answers = {base::Result<bool>(base::Error(cliprompt::ErrEOF))};
  ASSERT_FALSE(Topup(f->ctx, {"--no-browser"}));
  EXPECT_NE(f->out.str().find("\nCopy the URL above into your browser.\n"), std::string::npos);
  EXPECT_TRUE(f->opener.opened.empty());

  fresh();
  f->prompter.answers = {false};
  EXPECT_EQ(Topup(f->ctx, {"--no-browser"}).message(), "aborted by user");

  fresh();
  // A browser that won't open is only a warning on standard error, since the link is already on
  // the screen.
  f->opener.result = base::Error::New("no handler");
  ASSERT_FALSE(Topup(f->ctx, {}));
  EXPECT_EQ(f->err.str(), "Couldn't open the browser automatically — copy the URL above.\n");

  EXPECT_EQ(Topup(f->ctx, {"x"}).message(), "unexpected positional arguments: [x]");
  svc.route("POST", "/api/cli/jump-session", FakeReply::JSON({{"message", "gone"}}, 401));
  EXPECT_EQ(Topup(f->ctx, {}).message(), "your session expired — run 'tollvane auth login' again");
  svc.route("POST", "/api/cli/jump-session", FakeReply::Text("down", 500));
  EXPECT_EQ(Topup(f->ctx, {}).message(), "create jump session: tollvane api 500: down");
  // Empties the request record, so the last check can show that a login with just a relay key is
  // turned away before a jump session is requested.
  sent();
  auto c = *store().Load();
  // This client id is what marks the stored login as a relay key without management rights.
  c.OAuthClientID = "tollvane-cli";
  ASSERT_FALSE(store().Save(c));
  EXPECT_EQ(Topup(f->ctx, {}).message(),
            "top-up needs a full management login; this account is signed in with a relay key only — run 'tollvane "
            "auth login' first");
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace tollvane::cmd::wallet
