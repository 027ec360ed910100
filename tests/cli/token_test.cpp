// `tollvane token`: every sub-command's request and output, the frame's
// departures (help as second word, usage signed out), the cached-key clearing
// and the default-key picker with its identity check under the lock.
#include "cli/cmd/token/token.h"

#include <fstream>

#include "account_fixture.h"
#include "cli/internal/cliprompt/interactive.h"

namespace tollvane::cmd::token {
namespace {

using base::ojson;
using testing_env::FakeReply;

// Fixture for the command tests. The service holds tokens in the order 9, 3, 5, while the list
// test expects 3, 5, 9, so a sort takes place between storage and output. The update test reads
// token 3 back as `svc.tokens()[1]`, so changing the order here breaks it.
class TokenTest : public testing_env::AccountCommandTest {
 protected:
  // The three records cover different cases. Token 9 has an escape sequence in its name and leaves
  // out times, quota and limits, which shows the defaults. Token 3 fills the optional fields, so
  // `show` prints each of its rows. Token 5 is an enabled key in the group "auto", which the
  // picker turns into its Auto row.
  void SetUp() override {
    AccountCommandTest::SetUp();
    svc.setTokens({
        {{"id", 9}, {"name", "ci\x1b[31m"}, {"status", 2}, {"group", "vip"}, {"key", "sk-nine"}},
        {{"id", 3},
         {"name", "laptop"},
         {"status", 1},
         {"group", ""},
         {"key", "sk-three"},
         {"created_time", 1769817900},
         {"accessed_time", 0},
         {"expired_time", -1},
         {"remain_quota", 500},
         {"used_quota", 20},
         {"model_limits_enabled", true},
         {"model_limits", "gpt-4o"},
         {"allow_ips", "10.0.0.1"},
         {"cross_group_retry", true},
         {"specific_channel_id", 4}},
        {{"id", 5}, {"name", "auto key"}, {"status", 1}, {"group", "auto"}, {"key", "sk-five"}},
    });
  }
  // Starts from a new context, so `f->out` holds the output of this run alone. Tests that queue
  // prompter answers or set the environment call `fresh` themselves and then `token::Run`, since
  // going through here would discard that setup. The returned error is true on failure, so
  // `ASSERT_FALSE(run(...))` means the command succeeded.
  base::Error run(const app::Words& words, const std::string& input = "", bool console = false) {
    fresh(input, console);
    return token::Run(f->ctx, words);
  }
};

TEST_F(TokenTest, DispatchAndUsage) {
  // A missing sub-command is an error and still prints the usage text, which the next checks read
  // from the same run.
  EXPECT_EQ(run({}).message(), "missing subcommand (try 'tollvane token help')");
  // `rfind(text, 0) == 0` is a starts-with test: the search may match at position 0 and nowhere
  // else.
  EXPECT_EQ(f->out.str().rfind("tollvane token — manage relay API tokens (the keys your apps embed)\n", 0), 0u);
  EXPECT_NE(f->out.str().find("  update <id> [flags]"), std::string::npos) << "bold markers rendered plain";
  EXPECT_EQ(f->out.str().substr(f->out.str().size() - 2), "\n\n");
  for (const app::Words& w : {app::Words{"help"}, {"-h"}, {"list", "--help"}, {"create", "-h"}}) {
    EXPECT_FALSE(run(w));
    EXPECT_EQ(f->out.str().rfind("tollvane token — ", 0), 0u);
  }
  EXPECT_EQ(run({"lst"}).message(), "unknown 'token' subcommand \"lst\"");
  // Nothing in this test has read the request record before, so this covers all the runs above.
  EXPECT_TRUE(sent().empty());
}

TEST_F(TokenTest, ReadsPrintTheirLines) {
  struct Case {
    app::Words words;
    std::vector<std::string> requests;
    std::string out;
  };
  // "009" is accepted and requested as id 9. The time 1769817900 is 300 seconds past midnight UTC
  // on 31 January 2026, hence 00:05:00. An expiry of -1 prints "never", but token 9 has no expiry,
  // which reads as 0 and prints the 1970 date. The "pinned ch" row appears for token 3 and is left
  // out for token 9, which has no channel id.
  const std::vector<Case> cases = {
      {{"list"},
       {"GET /api/token/?p=1&page_size=100"},
       "3 token(s):\n"
       "  [#3] laptop — enabled, group=(auto)\n"
       "  [#5] auto key — enabled, group=auto\n"
       "  [#9] ci — disabled, group=vip\n"
       "\nFull keys with 'tollvane token key <id>'.\n"},
      {{"show", "3"},
       {"GET /api/token/3"},
       "Token #3\n"
       "  name:        laptop\n"
       "  key:         sk-three (masked)\n"
       "  status:      enabled\n"
       "  group:       (auto)\n"
       "  created:     2026-01-31 00:05:00\n"
       "  last used:   1970-01-01 00:00:00\n"
       "  expires:     never\n"
       "  quota:       500 remain / 20 used\n"
       "  models:      gpt-4o\n"
       "  allow ips:   10.0.0.1\n"
       "  cross-group: true\n"
       "  pinned ch:   #4\n"},
      {{"show", "009"},
       {"GET /api/token/9"},
       "Token #9\n  name:        ci\n  key:         sk-nine (masked)\n  status:      disabled\n  group:       vip\n"
       "  created:     1970-01-01 00:00:00\n  last used:   1970-01-01 00:00:00\n"
       "  expires:     1970-01-01 00:00:00\n  quota:       0 remain / 0 used\n  models:      (all)\n"
       "  allow ips:   (any)\n  cross-group: false\n"},
      {{"key", "5"}, {"POST /api/token/5/key"}, "sk-five\n"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(run(c.words)) << c.words[0];
    EXPECT_EQ(f->out.str(), c.out);
    // `sent()` hands over the requests recorded since its last call, so each case is compared with
    // its own requests.
    EXPECT_EQ(sent(), c.requests);
  }
  // An empty list gives a hint on creating a token instead of a "0 token(s)" heading.
  svc.setTokens({});
  ASSERT_FALSE(run({"list"}));
  EXPECT_EQ(f->out.str(), "No tokens yet. Use 'tollvane token create --name <n>'.\n");
}

TEST_F(TokenTest, ArgumentErrorsSendNothing) {
  // Several rows pin down the order of parsing. `update` takes its first word as the id, so a flag
  // placed there is reported as a bad id. A name of blanks counts as missing, and the name is
  // checked before the quota, so `--quota -1` without a name complains about the name. `revoke`
  // reports an unknown flag such as `--force` as a positional argument.
  const std::vector<std::pair<app::Words, std::string>> cases = {
      {{"list", "x"}, "unexpected positional arguments: [x]"},
      {{"show"}, "usage: tollvane token show <id> [flags]"},
      {{"show", "0"}, "invalid token id \"0\" (must be a positive integer)"},
      {{"show", "-4"}, "invalid token id \"-4\" (must be a positive integer)"},
      {{"key", "3", "4"}, "unexpected positional arguments: [4]"},
      {{"update", "--name", "x", "3"}, "invalid token id \"--name\" (must be a positive integer)"},
      {{"update", "3"}, "nothing to update: pass at least one flag (see 'tollvane token update -h')"},
      {{"create", "--name", "  ", "--unlimited"}, "--name is required for 'token create'"},
      {{"create", "--name", "a"},
       "a token needs a quota: pass --quota <units> or --unlimited (a 0-quota token is created enabled but cannot "
       "relay any request)"},
      {{"create", "--name", "a", "--quota", "5", "--expires", "soon"},
       "--expires must be 'never' or a Unix-seconds integer, got \"soon\""},
      {{"create", "--quota", "-1"}, "--name is required for 'token create'"},
      {{"revoke"}, "usage: tollvane token revoke <id> [-y]"},
      {{"revoke", "3", "4"}, "unexpected positional arguments: [4]"},
      {{"revoke", "3", "--force"}, "unexpected positional arguments: [--force]"},
      {{"revoke", "x", "-y"}, "invalid token id \"x\" (must be a positive integer)"},
      {{"enable", "1", "2"}, "unexpected positional arguments: [2]"},
      {{"switch", "x"}, "unexpected positional arguments: [x]"},
  };
  for (const auto& [words, want] : cases) EXPECT_EQ(run(words).message(), want) << words[0];
  // Validation comes before the session: the same texts signed out.
  signOut();
  EXPECT_EQ(run({"create", "--name", "a"}).message().rfind("a token needs a quota", 0), 0u);
  // `list` without arguments has nothing to reject, so it gets as far as the session check and
  // fails there.
  EXPECT_EQ(run({"list"}).message(), "not logged in — run 'tollvane auth login' first");
  EXPECT_TRUE(sent().empty());
}

TEST_F(TokenTest, CreateAndUpdateBodies) {
  // The name reaches the body with its blanks, " ci ", although a name made of blanks alone is
  // refused. `--unlimited` together with `--quota 0` is accepted.
  ASSERT_FALSE(run({"create", "--name", " ci ", "--unlimited", "--quota", "0", "--group", "vip", "--models", "a,b",
                    "--ip", "1.2.3.4", "--cross-group"}));
  EXPECT_EQ(f->out.str(),
            "Token created. Run 'tollvane token list' to see its id, then 'tollvane token key <id>' for the "
            "plaintext.\n");
  // The body is compared as text, so the order of the fields matters too. Giving `--models` also
  // turns on `model_limits_enabled`, and leaving out `--expires` sends -1.
  EXPECT_EQ(lastBody(),
            R"({"name":" ci ","expired_time":-1,"remain_quota":0,"unlimited_quota":true,"model_limits_enabled":true,)"
            R"("model_limits":"a,b","allow_ips":"1.2.3.4","group":"vip","cross_group_retry":true})");
  EXPECT_EQ(sent(), (std::vector<std::string>{"POST /api/token/"}));
  ASSERT_FALSE(run({"create", "--name", "x", "--quota", "7", "--expires", "1800000000"}));
  // Without `--group` and `--ip` their fields are absent from the body, whereas `model_limits` is
  // still sent as an empty string.
  EXPECT_EQ(
      lastBody(),
      R"({"name":"x","expired_time":1800000000,"remain_quota":7,"unlimited_quota":false,"model_limits_enabled":false,)"
      R"("model_limits":"","cross_group_retry":false})");
  // Drops the record of the second create, so that the comparison after the update sees just the
  // GET and the PUT.
  sent();

  // Only the given options change; an empty --ip drops the field, an empty
  // --expires keeps the expiry, an empty --models lifts the limit.
  ASSERT_FALSE(run({"update", "3", "--ip=", "--expires=", "--models=", "--unlimited=false", "--name", "lap"}));
  EXPECT_EQ(f->out.str(), "Token #3 updated (status: enabled).\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/token/3", "PUT /api/token/"}));
  // Index 1 is token 3. Status, the quota of 500, the cross-group flag and channel 4 were not
  // given as options and come through from the GET, so the update has to send them back.
  // `--models=` also switches `model_limits_enabled` from true to false.
  EXPECT_EQ(svc.tokens()[1].dump(),
            R"({"id":3,"name":"lap","status":1,"expired_time":-1,"remain_quota":500,"unlimited_quota":false,)"
            R"("model_limits_enabled":false,"model_limits":"","group":"","cross_group_retry":true,)"
            R"("auto_group_exclusions":"","specific_channel_id":4,"scopes":"","supplier_strategy":"",)"
            R"("supplier_seller_ids":"","budget_enabled":false,"daily_budget":0,"monthly_budget":0,)"
            R"("budget_alert_threshold":0,"key":"sk-three"})");
  EXPECT_EQ(run({"update", "3", "--expires", "later"}).message(),
            "--expires must be 'never' or a Unix-seconds integer, got \"later\"");
  // This differs from `create`, where a bad `--expires` is reported before any request goes out.
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/token/3"})) << "the bad value is found after the read";
}

TEST_F(TokenTest, StatusChangesAndTheCachedKey) {
  struct Case {
    // Id of the token the saved relay key belongs to; 0 stands for a saved key whose token is not
    // known.
    std::int64_t cachedID;
    app::Words words;
    std::string out;
    bool cleared;
  };
  // Disabling token 3 drops the saved key when it belongs to token 3, and also when its owner is
  // unknown, as it might be the disabled one. A key known to belong to token 5 stays, and enabling
  // token 3 leaves its key in place.
  const std::vector<Case> cases = {
      {3, {"disable", "3"}, "Token #3 is now disabled.\n", true},
      {5, {"disable", "3"}, "Token #3 is now disabled.\n", false},
      {0, {"disable", "3"}, "Token #3 is now disabled.\n", true},
      {3, {"enable", "3"}, "Token #3 is now enabled.\n", false},
  };
  for (const auto& c : cases) {
    signIn(c.cachedID);
    // Stores a key without a known token id, so that the check for an empty `RelayKey` below has
    // something that the command must have cleared.
    if (c.cachedID == 0) {
      auto creds = *store().Load();
      creds.RelayKey = "sk-unknown-token";
      ASSERT_FALSE(store().Save(creds));
    }
    ASSERT_FALSE(run(c.words));
    EXPECT_EQ(f->out.str(), c.out);
    // Position 1 is just after the opening brace, so the id has to be the first field of the body.
    EXPECT_EQ(lastBody().find(R"("id":3,)"), 1u);
    EXPECT_EQ(sent().back(), "PUT /api/token/?status_only=1");
    EXPECT_EQ(store().Load()->RelayKey.empty(), c.cleared) << c.words[0] << c.cachedID;
  }
}

TEST_F(TokenTest, RevokeConfirmation) {
  signIn(3);
  // No console, no -y: refused and the service gets nothing.
  EXPECT_EQ(run({"revoke", "3"}).message(),
            "Refusing to revoke without confirmation; pass -y to revoke non-interactively.");
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(svc.tokens().size(), 3u);

  // A console: asked; no cancels with success.
  fresh("", true);
  // The answer belongs to the context made just above, so the command is started directly; `run`
  // would replace that context and lose the answer.
  f->prompter.answers = {false};
  ASSERT_FALSE(token::Run(f->ctx, {"revoke", "3"}));
  EXPECT_EQ(
      f->prompter.asked,
      (std::vector<std::string>{"Revoke token #3 \"laptop\"? Apps using this key will start getting 401. [y/N]"}));
  EXPECT_EQ(f->out.str(), "Canceled.\n");
  // The token is read to put its name into the question. With `-yes` there is no question, and the
  // DELETE below goes out without this GET.
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/token/3"}));

  // -y anywhere: deleted without a question; the cached key goes with it.
  ASSERT_FALSE(run({"revoke", "-yes", "3"}));
  EXPECT_EQ(f->out.str(), "Token #3 revoked.\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"DELETE /api/token/3"}));
  EXPECT_EQ(store().Load()->RelayKey, "");
  // The key and its token id are cleared together; an id left behind would describe a key that is
  // gone.
  EXPECT_EQ(store().Load()->RelayKeyTokenID, 0);
}

TEST_F(TokenTest, UsageOfOneKey) {
  // The name carries a terminal title sequence that must not reach the output. An `expires_at` of
  // 0 means "never" here, unlike in `token show`, where 0 prints as a date. Model names are taken
  // from the keys of the map and sorted: "zeta" is listed despite its false value, after "alpha".
  svc.route("GET", "/api/usage/token/",
            FakeReply::JSON({{"code", true},
                             {"data",
                              {{"name", "ci\x1b]0;x\x07"},
                               {"total_granted", 1000},
                               {"total_used", 250},
                               {"total_available", 750},
                               {"expires_at", 0},
                               {"model_limits_enabled", true},
                               {"model_limits", {{"zeta", false}, {"alpha", true}}}}}}));
  // The command works on the relay key alone, so it has to succeed without a session.
  signOut();
  ASSERT_FALSE(run({"usage", "sk-word", "--key", "sk-flag", "--base", svc.url()}));
  EXPECT_EQ(f->out.str(),
            "Token usage — ci\n  remaining    750\n  granted      1000\n  used         250\n"
            "  expires:     never\n  models:      alpha, zeta\n");
  auto r = svc.lastRequest();
  // When a key is given both as a word and with `--key`, the flag wins.
  EXPECT_EQ(r->header("Authorization"), "Bearer sk-flag");
  EXPECT_EQ(r->header("Tollvane-User-Id"), "");

  // A key is taken from the first word after `usage`. In the last row a flag stands there, so both
  // keys count as unexpected and both are named.
  const std::vector<std::pair<app::Words, std::string>> errors = {
      {{"usage"}, "a relay key is required: tollvane token usage <sk-...> (or --key, or $TOLLVANE_RELAY_KEY)"},
      {{"usage", "sk-a", "sk-b"}, "unexpected positional arguments: [sk-b]"},
      {{"usage", "--base", "x", "sk-a", "sk-b"}, "unexpected positional arguments: [sk-a sk-b]"},
  };
  for (const auto& [w, want] : errors) EXPECT_EQ(run(w).message(), want);

  fresh();
  f->env.set("TOLLVANE_RELAY_KEY", "sk-env");
  // The trailing slash on the base address must not stop the request from reaching the route.
  ASSERT_FALSE(token::Run(f->ctx, {"usage", "--base", svc.url() + "/"}));
  EXPECT_EQ(svc.lastRequest()->header("Authorization"), "Bearer sk-env");
  svc.route("GET", "/api/usage/token/", FakeReply::JSON({{"message", "bad key"}}, 401));
  EXPECT_EQ(run({"usage", "sk-x", "--base", svc.url()}).message(), "tollvane api 401: bad key")
      << "no session-expired text for a relay key";
}

TEST_F(TokenTest, BadRepliesAreOneLineErrors) {
  struct Case {
    FakeReply reply;
    std::string want;
  };
  // The expected texts are prefixes, because a decode error goes on with details of the parser.
  // The first two replies have status 200, so the failure has to be found in the body and not in
  // the status.
  const std::vector<Case> cases = {
      {FakeReply::Text("<html><body>Bad gateway</body></html>", 200), "decode response: "},
      {FakeReply::Text(R"({"success":true,"data":{"items":[)", 200), "decode response: "},
      {FakeReply::JSON({{"message", "expired"}}, 401), "your session expired — run 'tollvane auth login' again"},
      {FakeReply::JSON({{"message", "slow down"}}, 429), "tollvane api 429: slow down"},
      {FakeReply::Text("upstream exploded", 502), "tollvane api 502: upstream exploded"},
  };
  // Taken before the failures so the end of the test can show that none of them, the 401 included,
  // changed the saved credentials.
  const std::string before = credentialsText();
  for (const auto& c : cases) {
    svc.route("GET", "/api/token/", c.reply);
    base::Error e = run({"list"});
    EXPECT_EQ(e.message().rfind(c.want, 0), 0u) << e.message();
    EXPECT_EQ(e.message().find('\n'), std::string::npos);
    EXPECT_EQ(f->out.str(), "");
  }
  // A page larger than the reply cap is refused whole.
  svc.route("GET", "/api/token/", FakeReply::Text(std::string(17 * 1024 * 1024, ' ')));
  // The limit is 16 * 1024 * 1024 = 16777216 bytes, and the 17 MiB reply goes over it. The error
  // comes from reading, before any decoding.
  EXPECT_EQ(run({"list"}).message(), "read response: response exceeds 16777216 bytes");
  EXPECT_EQ(credentialsText(), before);
}

TEST(TokenChoices, AutoEntryCurrentMarkAndOrder) {
  // Token 8 becomes the Auto row, and token 9, a second automatic key, gets no row. Token 2 is
  // also in the group "auto" but is system-managed, so it keeps a row of its own. Token 4 is
  // disabled and left out.
  std::vector<api::TokenSummary> list = {
      {.ID = 8, .Name = "b", .Status = 1, .Group = "auto"},
      {.ID = 2, .Name = "sys", .Status = 1, .Group = "auto", .SystemManaged = true},
      {.ID = 4, .Name = "off", .Status = 2, .Group = ""},
      {.ID = 6, .Name = "a\x1b[1m", .Status = 1, .Group = ""},
      {.ID = 9, .Name = "second auto", .Status = 1, .Group = "auto"},
  };
  Choices c = enabledTokenChoices(list, 6);
  EXPECT_EQ(c.labels, (std::vector<std::string>{"Auto  [all available routing groups]", "sys  [#2, group=auto]",
                                                "a  [#6, group=(auto)]  (current)"}));
  // `preselected` is a row index, not a token id: token 6 is in the third row, so the value is 2.
  EXPECT_EQ(c.preselected, 2);
  EXPECT_EQ(c.entries[0].TokenID, 8);
  EXPECT_TRUE(c.entries[0].Auto);
  c = enabledTokenChoices(list, 8);
  EXPECT_EQ(c.labels[0], "Auto  [all available routing groups]  (current)");
  EXPECT_EQ(c.preselected, 0);
  // Without tokens the Auto row is still offered, with id 0 because there is no key behind it yet.
  // Choosing it makes `runSwitch` create one.
  c = enabledTokenChoices({}, 0);
  EXPECT_EQ(c.entries.size(), 1u);
  EXPECT_EQ(c.entries[0].TokenID, 0);
}

TEST_F(TokenTest, SwitchSavesTheChosenKey) {
  signIn(5);
  fresh("", true);
  // Row 0 is Auto, standing for token 5, and row 1 is token 3. Token 9 is disabled and has no row.
  f->prompter.picks = {1};
  ASSERT_FALSE(runSwitch(f->ctx, {}));
  EXPECT_EQ(f->prompter.asked,
            (std::vector<std::string>{"Choose the default API key | Auto  [all available routing groups]  (current) | "
                                      "laptop  [#3, group=(auto)]"}));
  EXPECT_EQ(f->out.str(), "Default API key switched to laptop.\n");
  auto saved = store().Load();
  EXPECT_EQ(saved->RelayKey, "sk-three");
  EXPECT_EQ(saved->RelayKeyTokenID, 3);
  EXPECT_TRUE(saved->RelayKeySystemChecked);

  // The automatic entry with no automatic key creates one.
  svc.setTokens({});
  fresh("", true);
  f->prompter.picks = {0};
  ASSERT_FALSE(runSwitch(f->ctx, {}));
  EXPECT_EQ(f->out.str(), "Default API key switched to Auto.\n");
  EXPECT_EQ(svc.tokens().size(), 1u);
  // The saved id must be that of the token just created, not the 0 from the picker entry.
  EXPECT_EQ(store().Load()->RelayKeyTokenID, svc.tokens()[0].value("id", 0));
}

// A picker during which another process signs out or signs in as someone else.
class ChangingPrompter : public testing_env::FakePrompter {
 public:
  // Runs inside `pick`, after the tokens were listed and before the choice is returned. It must be
  // set before the prompter is used, since calling an empty `std::function` throws.
  std::function<void()> during;
  base::Result<int> pick(const std::string& title, const std::vector<std::string>& rows, int pre) override {
    during();
    return FakePrompter::pick(title, rows, pre);
  }
};

TEST_F(TokenTest, SwitchRefusesWhenTheIdentityChangedDuringThePick) {
  const std::vector<std::function<void()>> changes = {
      [this] { signOut(); },
      [this] {
        // Changes the user and access token of the stored record and keeps the rest, so the store
        // still holds a valid sign-in, but a different one.
        auto c = *store().Load();
        c.UserID = 99;
        c.AccessToken = "other";
        ASSERT_FALSE(store().Save(c));
      },
  };
  for (const auto& change : changes) {
    signIn(5);
    fresh("", true);
    ChangingPrompter p;
    // Filled after the change, so the final comparison is with what the other process left behind,
    // not with the state before the command. It is empty after a sign-out, which also selects the
    // expected error below.
    std::string afterChange;
    p.during = [&] {
      change();
      afterChange = credentialsText();
    };
    p.picks = {1};
    // Borrows the parts of `f` and replaces just the prompter, so output and requests can still be
    // checked through the fixture.
    app::Context ctx{.in = f->in,
                     .out = f->out,
                     .err = f->err,
                     .stdinConsole = true,
                     .stdoutConsole = true,
                     .env = f->env,
                     .clock = f->clock,
                     .clients = f->clients,
                     .prompter = p,
                     .opener = f->opener,
                     .clipboard = f->clipboard,
                     .processes = f->processes,
                     .launcher = f->launcher,
                     .config = f->ctx.config};
    base::Error e = runSwitch(ctx, {});
    if (afterChange.empty()) {
      EXPECT_TRUE(base::is(e, config::ErrNotLoggedIn)) << e.message();
    } else {
      EXPECT_EQ(e.message(), "credentials changed while selecting a relay key; retry the command");
    }
    EXPECT_EQ(credentialsText(), afterChange) << "nothing saved, nothing lost";
    // The list is the one request sent: the command gives up before it asks the service for the
    // full key of the chosen token.
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/token/?p=1&page_size=100&status=1"}));
  }
  // Cancelling the pick saves nothing.
  signIn(5);
  const std::string before = credentialsText();
  fresh("", true);
  // No pick is queued on this prompter, which makes it report a cancelled choice.
  EXPECT_TRUE(base::is(runSwitch(f->ctx, {}), cliprompt::ErrPickCancelled));
  EXPECT_EQ(credentialsText(), before);
}

}  // namespace
}  // namespace tollvane::cmd::token
