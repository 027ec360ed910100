// `tollvane stats usage | log | perf | upstream` against the fake service:
// the exact requests and output lines, the window forms accepted and refused,
// local days under two time zones, and the service's bad answers.
#include <gtest/gtest.h>

#include "account_fixture.h"
#include "base/flags.h"
#include "cli/cmd/stats/stats.h"

namespace tollvane::testing_env {
namespace {

using base::ojson;

// Calls the four stats commands as functions and compares their output, error text and request
// lines with exact strings. A test gives the fake service its answer for a path, runs words
// through a helper that starts a fresh context, then reads the Outcome and what the service
// received. The clock stands at kNow, 1765700000, so relative windows come out as fixed numbers:
// seven days back is 1765095200. sent() returns the requests since it was last called, so a loop
// that calls it in each row sees that row's request alone.
constexpr std::int64_t kWeekAgo = kNow - 7 * 86400;

class StatsCommandTest : public AccountCommandTest {
 protected:
  // Keeps the error itself rather than an exit status, so a test can ask with base::is which kind
  // it is. message() gives "" for success, which lets one comparison cover both outcomes.
  struct Outcome {
    std::string out, err;
    base::Error error;
    std::string message() const { return error ? error.message() : ""; }
  };
  // The commands share one signature, so a function pointer is enough to choose among them. The
  // context is new for each call, and the printed text holds nothing from earlier runs.
  Outcome run(base::Error (*fn)(app::Context&, const app::Words&), const app::Words& w) {
    auto& c = fresh();
    base::Error e = fn(c.ctx, w);
    return {c.out.str(), c.err.str(), e};
  }
  Outcome usage(const app::Words& w) { return run(cmd::stats::RunUsage, w); }
  Outcome log(const app::Words& w) { return run(cmd::stats::RunLog, w); }
  Outcome perf(const app::Words& w) { return run(cmd::stats::RunPerf, w); }
  Outcome upstream(const app::Words& w) { return run(cmd::stats::RunUpstream, w); }
  // Text without a newline comes back whole, because find then returns npos and substr takes
  // everything.
  static std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }
  // Signed out, perf goes to the official service; the fake stands in for it.
  Outcome perfSignedOut(const app::Words& w) {
    auto& c = fresh();
    // The redirect has to be set on the same context that runs the command. Going through perf()
    // would start another context and lose it.
    c.clients.redirectBase = svc.url();
    base::Error e = cmd::stats::RunPerf(c.ctx, w);
    return {c.out.str(), c.err.str(), e};
  }
  void setTZ(const char* tz) {
    // Later calls change the existing object instead of assigning a new one. With an assignment
    // the new object would be built before the old one is destroyed, so the old one's cleanup
    // would run last, after the new zone was set.
    if (zone_) {
      zone_->set(tz);
    } else {
      zone_ = std::make_unique<testsupport::ScopedTimeZone>(tz);
    }
  }
  std::unique_ptr<testsupport::ScopedTimeZone> zone_;
};

// The parameters are what the sums and the grouping depend on; the id and the user are the same in
// each record. The time is in Unix seconds.
ojson quotaDay(std::int64_t at, const std::string& model, int quota, int count, int tokens) {
  return {{"id", 1},          {"user_id", 7},   {"username", "u"}, {"model_name", model},
          {"created_at", at}, {"quota", quota}, {"count", count},  {"token_used", tokens}};
}

// 2025-12-13 23:30 UTC, 2025-12-14 00:00 UTC and 08:13:19 UTC.
const ojson kQuotaDays =
    ojson::array({quotaDay(1765668600, "gpt-4o", 100, 2, 300), quotaDay(1765670400, "通义千问-max", 50, 1, 70),
                  quotaDay(1765699999, "gpt-4o", 25, 1, 10)});

TEST_F(StatsCommandTest, UsageSendsTheWindowOfEveryAcceptedForm) {
  // An empty list makes the output the same for every window, so the rows differ in the request
  // alone.
  svc.route("GET", "/api/data/self", FakeReply::Envelope(ojson::array()));
  struct Case {
    app::Words words;
    std::int64_t start;
    std::string end;  // the end parameter, "" when left out
  };
  // 0 and 0d mean no time back and give kNow, while 1700000000 is taken as a Unix time. Durations
  // are subtracted: 1.5h is 5400 seconds, 30m gives 1765698200, and -1h puts the start in the
  // future. --since wins over --days, so 2h with --days 3 starts 7200 seconds back. --until alone
  // keeps the default week as the start.
  for (const Case& c : std::vector<Case>{
           {{}, kWeekAgo, ""},
           {{"--days", "0"}, kNow, ""},
           {{"--days", "3"}, kNow - 3 * 86400, ""},
           {{"--since", "0"}, kNow, ""},
           {{"--since", "1700000000"}, 1700000000, ""},
           {{"--since", "7d"}, kWeekAgo, ""},
           {{"--since", "168h"}, kWeekAgo, ""},
           {{"--since", "1.5h"}, kNow - 5400, ""},
           {{"--since", "1h30m", "--until", "1765699000"}, kNow - 5400, "1765699000"},
           {{"--since", "-1h"}, kNow + 3600, ""},
           {{"--days", "3", "--since", "2h"}, kNow - 7200, ""},
           {{"--until", "30m"}, kWeekAgo, "1765698200"},
           {{"--until", "0d"}, kWeekAgo, "1765700000"},
       }) {
    Outcome o = usage(c.words);
    ASSERT_FALSE(o.error) << o.message();
    EXPECT_EQ(o.out, "No usage rows in this window.\n");
    std::string want = "GET /api/data/self?";
    // The parameters are expected in alphabetical order, so the end comes before the start.
    if (!c.end.empty()) want += "end_timestamp=" + c.end + "&";
    want += "start_timestamp=" + std::to_string(c.start);
    EXPECT_EQ(sent(), std::vector<std::string>{want}) << ::testing::PrintToString(c.words);
  }
}

TEST_F(StatsCommandTest, UsageRefusesBadWordsBeforeAnyRequest) {
  struct Case {
    app::Words words;
    std::string want;
  };
  // Both ends of the range are tested: -1 and 36501 fail where 0 and 36500 are the limits. --days
  // is checked even when --since would replace it. A bare -5 is refused although -1h is a valid
  // duration. --per-day=false still conflicts with --per-model, since giving the flag counts, not
  // its value.
  for (const Case& c : std::vector<Case>{
           {{"--days", "-1"}, "--days out of range (0-36500)"},
           {{"--days", "36501"}, "--days out of range (0-36500)"},
           {{"--since", "7d", "--days", "-1"}, "--days out of range (0-36500)"},
           {{"--since", "36501d"}, "--since/--until: day count out of range (0–36500)"},
           {{"--until", "-1d"}, "--since/--until: day count out of range (0–36500)"},
           {{"--since", "yesterday"},
            "--since/--until: \"yesterday\" is neither a duration (e.g. 24h) nor a Unix-seconds integer"},
           {{"--since", "-5"}, "--since/--until: \"-5\" is neither a duration (e.g. 24h) nor a Unix-seconds integer"},
           {{"--since", "2026-01-01"},
            "--since/--until: \"2026-01-01\" is neither a duration (e.g. 24h) nor a Unix-seconds integer"},
           {{"--per-day=false", "--per-model"}, "--per-day and --per-model are mutually exclusive"},
           {{"--per-day", "--per-model"}, "--per-day and --per-model are mutually exclusive"},
           {{"--days", "3", "help"}, "unexpected positional arguments: [help]"},
           {{"--days", "x"}, "invalid value \"x\" for flag -days: parse error"},
       }) {
    EXPECT_EQ(usage(c.words).message(), c.want) << ::testing::PrintToString(c.words);
  }
  // One check covers the whole table: had any row reached the service, its request would be here.
  EXPECT_TRUE(svc.requests().empty());
  Outcome help = usage({"--days", "3", "--help"});
  // --help comes back as the error ErrHelp, even after other flags, while the single word help
  // prints the text and succeeds. After a flag, help is just a stray argument, as the table shows.
  EXPECT_TRUE(base::is(help.error, base::ErrHelp));
  Outcome fixed = usage({"help"});
  EXPECT_FALSE(fixed.error);
  EXPECT_NE(fixed.out.find("--days  <int>          Lookback in days (default 7; max 36500)"), std::string::npos);
}

TEST_F(StatsCommandTest, UsageSumsLocalDaysUnderTwoTimeZones) {
  svc.route("GET", "/api/data/self", FakeReply::Envelope(kQuotaDays));
  struct Case {
    const char* tz;
    std::string want;
  };
  // POSIX zone strings count hours west of UTC, so JST-9 is UTC+9 and EST5 is UTC-5. In JST 23:30
  // on the 13th is 08:30 on the 14th, which puts all three records on one day. In EST midnight is
  // 19:00 on the 13th, so that day gets 100 + 50 = 150 and the 14th keeps 25.
  for (const Case& c : std::vector<Case>{
           {"UTC",
            "Day-by-day usage (2 day(s)):\n"
            "  2025-12-13  quota=100         calls=2       tokens=300\n"
            "  2025-12-14  quota=75          calls=2       tokens=80\n"
            "  ---------- total: quota=175  calls=4  tokens=380\n"},
           // East of UTC the 23:30 record belongs to the next day.
           {"JST-9",
            "Day-by-day usage (1 day(s)):\n"
            "  2025-12-14  quota=175         calls=4       tokens=380\n"
            "  ---------- total: quota=175  calls=4  tokens=380\n"},
           // West of UTC midnight's record belongs to the day before.
           {"EST5",
            "Day-by-day usage (2 day(s)):\n"
            "  2025-12-13  quota=150         calls=3       tokens=370\n"
            "  2025-12-14  quota=25          calls=1       tokens=10\n"
            "  ---------- total: quota=175  calls=4  tokens=380\n"},
       }) {
    setTZ(c.tz);
    // --per-day=false does not turn the daily table off; it is still the form printed when
    // --per-model is absent.
    Outcome o = usage({"--per-day=false"});
    ASSERT_FALSE(o.error) << o.message();
    EXPECT_EQ(o.out, c.want) << c.tz;
  }
  // This runs in EST5, the zone set last, but sums by model do not depend on the day: gpt-4o is
  // 100 + 25 = 125. The Chinese name is padded by its 12 terminal cells, not its 8 characters or
  // 16 bytes, so the columns line up.
  Outcome per = usage({"--per-model"});
  EXPECT_EQ(per.out,
            "Per-model usage (2 model(s)):\n"
            "  gpt-4o                                    quota=125         calls=3       tokens=310\n"
            "  通义千问-max                              quota=50          calls=1       tokens=70\n"
            "  total: quota=175  calls=4  tokens=380\n");
}

TEST_F(StatsCommandTest, UsageNeedsASessionAndMapsA401) {
  // The service's own word, expired, is replaced by advice to log in again.
  svc.route("GET", "/api/data/self", FakeReply::JSON({{"success", false}, {"message", "expired"}}, 401));
  EXPECT_EQ(usage({}).message(), "your session expired — run 'tollvane auth login' again");
  signOut();
  // Clears the request of the 401 run, so the last check speaks for the signed-out run alone.
  svc.clearRequests();
  EXPECT_EQ(usage({}).message(), "not logged in — run 'tollvane auth login' first");
  EXPECT_TRUE(svc.requests().empty());
}

// The service's bad answers end every reading command with one error line
// and print nothing.
TEST_F(StatsCommandTest, BadAnswersGiveOneErrorLineAndNoOutput) {
  // Both strings are compared as the start of the message, since a decoding error goes on with the
  // parser's text. Of the replies below, the 401 is the one for which the two differ.
  struct Reply {
    FakeReply reply;
    std::string session;  // the error of a command with the session mapping
    std::string plain;    // and of perf / upstream, which keep the client's text
  };
  // 17 MiB of spaces inside an otherwise valid answer: 17825792 bytes are above the limit of
  // 16777216, so it is the size that fails and not the JSON.
  const std::string huge = R"({"success":true,"data":[)" + std::string(17u << 20, ' ') + "]}";
  const std::vector<Reply> replies = {
      {FakeReply::Text("<html><body>Bad gateway</body></html>", 200), "decode response: ", "decode response: "},
      {FakeReply::Text(R"({"success":true,"data":[{"id":)", 200), "decode response: ", "decode response: "},
      {FakeReply::JSON({{"message", "expired"}}, 401), "your session expired — run 'tollvane auth login' again",
       "tollvane api 401: expired"},
      {FakeReply::JSON({{"message", "slow down"}}, 429), "tollvane api 429: slow down", "tollvane api 429: slow down"},
      {FakeReply::Text("upstream exploded", 502), "tollvane api 502: upstream exploded",
       "tollvane api 502: upstream exploded"},
      {FakeReply::Text(huge, 200), "read response: response exceeds 16777216 bytes",
       "read response: response exceeds 16777216 bytes"},
  };
  // The lambdas call the fixture's helpers when the loop runs them, after the route is set.
  // mapsSession chooses which of the two expected errors applies.
  struct Command {
    std::string path;
    std::function<Outcome()> run;
    bool mapsSession;
  };
  const std::vector<Command> commands = {
      {"/api/data/self", [&] { return usage({}); }, true},
      {"/api/log/self", [&] { return log({"list"}); }, true},
      {"/api/log/self/stat", [&] { return log({"stat"}); }, true},
      {"/api/log/self/model_summary", [&] { return log({"summary"}); }, true},
      {"/api/perf-metrics/summary", [&] { return perf({}); }, false},
      {"/api/upstream-status", [&] { return upstream({}); }, false},
  };
  for (const Reply& r : replies) {
    for (const Command& c : commands) {
      // Every command meets every reply, 36 pairs in all; setting the route again replaces the
      // answer of the pair before.
      svc.route("GET", c.path, r.reply);
      Outcome o = c.run();
      const std::string& want = c.mapsSession ? r.session : r.plain;
      EXPECT_EQ(o.message().rfind(want, 0), 0u) << c.path << ": " << o.message();
      // The message must stay on one line even when the reply was a web page or broken JSON, and
      // nothing may have been printed before the failure.
      EXPECT_EQ(o.message().find('\n'), std::string::npos) << c.path;
      EXPECT_EQ(o.out, "") << c.path;
    }
  }
}

TEST_F(StatsCommandTest, LogListSendsItsFiltersAndPrintsEntriesInOrder) {
  // The content carries a newline and a colour sequence. The newline has to come out as a space
  // and the sequence has to vanish, leaving "retry ok", so a log entry cannot break the layout or
  // steer the terminal.
  ojson full = {{"id", 5},      {"created_at", 1765699999}, {"model_name", "gpt-4o"},        {"token_name", "ci"},
                {"quota", 12},  {"prompt_tokens", 100},     {"completion_tokens", 20},       {"use_time", 3},
                {"channel", 4}, {"request_id", "req-1"},    {"content", "retry\nok\x1b[31m"}};
  // A model name made of nothing but a control sequence is empty once cleaned and prints as "-".
  // The absent fields print as (default) and zeros, and no request_id line appears.
  ojson bare = {{"id", 6}, {"created_at", 1765670400}, {"model_name", "\x1b[2J"}};
  svc.route("GET", "/api/log/self", FakeReply::Envelope({{"items", ojson::array({full, bare})}, {"total", 57}}));
  Outcome o = log({"list"});
  ASSERT_FALSE(o.error) << o.message();
  EXPECT_EQ(o.out,
            "2 row(s) of 57 total:\n"
            "  12-14 08:13:19  [#5] gpt-4o via ci — quota=12, tokens=100/20, 3ms, ch=#4\n"
            "    request_id: req-1\n"
            "    retry ok\n"
            "  12-14 00:00:00  [#6] - via (default) — quota=0, tokens=0/0, 0ms, ch=#0\n");
  // list asks for 20 rows and sends no start, unlike usage, which falls back to seven days.
  EXPECT_EQ(sent(), std::vector<std::string>{"GET /api/log/self?page_size=20"});

  struct Case {
    app::Words words;
    std::string query;
  };
  // Zero for the limit, the page or either end of the window leaves that parameter out. --since=-5
  // is sent as a timestamp here, though usage refuses it. An end of 1h is 1765700000 - 3600 =
  // 1765696400. One dash is as good as two, and the parameters go out in alphabetical order
  // whatever the order of the flags.
  for (const Case& c : std::vector<Case>{
           {{"--limit", "0", "--page", "0"}, ""},
           {{"--since", "1700000000", "--until", "0"}, "?page_size=20&start_timestamp=1700000000"},
           {{"--since", "0"}, "?page_size=20"},
           {{"--since=-5"}, "?page_size=20&start_timestamp=-5"},
           {{"--since", "7d"}, "?page_size=20&start_timestamp=" + std::to_string(kWeekAgo)},
           {{"--since", "168h"}, "?page_size=20&start_timestamp=" + std::to_string(kWeekAgo)},
           {{"-token", "ci", "--model=m", "--group", "g", "--type", "2", "--request-id", "r", "--page", "3", "--limit",
             "5", "--until", "1h"},
            "?end_timestamp=1765696400&group=g&model_name=m&p=3&page_size=5&request_id=r&token_name=ci&type=2"},
       }) {
    // Puts list in front of the row's words, because the first word chooses the subcommand and the
    // flags must follow it.
    ASSERT_FALSE(log([&] {
                   app::Words w{"list"};
                   w.insert(w.end(), c.words.begin(), c.words.end());
                   return w;
                 }())
                     .error);
    EXPECT_EQ(sent(), std::vector<std::string>{"GET /api/log/self" + c.query}) << ::testing::PrintToString(c.words);
  }
}

TEST_F(StatsCommandTest, LogStatAndSummaryLabelTheirWindows) {
  svc.route("GET", "/api/log/self/stat", FakeReply::Envelope({{"quota", 1234}, {"rpm", 1.5}, {"tpm", 2000}}));
  // stat has no default window either: without --since and --until both ends are open, and the
  // first request below carries no query at all.
  EXPECT_EQ(log({"stat"}).out,
            "Window: (open) → (open)\n"
            "  quota: 1234 (gateway units)\n"
            "  rpm:   1.50\n"
            "  tpm:   2000.00\n");
  EXPECT_EQ(firstLine(log({"stat", "--since", "1765670400", "--until", "1765699999", "--model", "m"}).out),
            "Window: 2025-12-14 00:00:00 → 2025-12-14 08:13:19");
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "GET /api/log/self/stat",
                        "GET /api/log/self/stat?end_timestamp=1765699999&model_name=m&start_timestamp=1765670400"}));

  // The shares come from the sum of the rows, 300 of 400 being 75.0%. The second row has no
  // channel_kind_slug and is labelled (legacy).
  ojson rows = ojson::array({{{"model_name", "gpt-4o"}, {"channel_kind_slug", "openai"}, {"quota", 300}, {"count", 3}},
                             {{"model_name", "claude"}, {"quota", 100}, {"count", 1}}});
  svc.route("GET", "/api/log/self/model_summary", FakeReply::Envelope(rows));
  // Without flags summary covers the last seven days, 1765095200 to 1765700000, and the heading
  // shows those times as UTC dates.
  EXPECT_EQ(log({"summary"}).out,
            "Per-model spend 2025-12-07 08:13:20 → 2025-12-14 08:13:20\n"
            "  gpt-4o                          quota=300         count=3        75.0%  upstream=openai\n"
            "  claude                          quota=100         count=1        25.0%  upstream=(legacy)\n"
            "  total: quota=400\n");
  // An empty --since leaves the start open; the end is always sent.
  EXPECT_EQ(firstLine(log({"summary", "--since="}).out), "Per-model spend (open) → 2025-12-14 08:13:20");
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "GET /api/log/self/model_summary?end_timestamp=1765700000&start_timestamp=1765095200",
                        "GET /api/log/self/model_summary?end_timestamp=1765700000"}));

  // With a total of zero there is nothing to divide by; the share must read 0.0% and the row must
  // still be listed.
  svc.route("GET", "/api/log/self/model_summary",
            FakeReply::Envelope(ojson::array({{{"model_name", "gpt-4o"}, {"quota", 0}, {"count", 3}}})));
  const std::string zero = log({"summary"}).out;
  // The heading with the window is cut off first, as it was already checked above.
  EXPECT_EQ(zero.substr(zero.find('\n') + 1),
            "  gpt-4o                          quota=0           count=3         0.0%  upstream=(legacy)\n"
            "  total: quota=0\n");
  svc.route("GET", "/api/log/self/model_summary", FakeReply::Envelope(ojson::array()));
  EXPECT_EQ(log({"summary"}).out, "No spend recorded in this window.\n");
}

TEST_F(StatsCommandTest, LogWordsAndWindowsAreCheckedBeforeTheSession) {
  // Signed out from the start, so a complaint about the words shows that they were checked before
  // the session. The last row has nothing wrong in its words and so reaches the login error.
  signOut();
  struct Case {
    app::Words words;
    std::string want;
    bool usagePrinted;
  };
  // A missing or unknown subcommand prints the usage text along with its error; a bad flag or
  // window gives the error alone. When both ends of the window are bad, --since is the one
  // reported. summary takes no --model, unlike list and stat.
  for (const Case& c : std::vector<Case>{
           {{}, "missing subcommand (try 'tollvane stats log help')", true},
           {{"bogus"}, "unknown 'log' subcommand \"bogus\"", true},
           {{"summary", "--model", "x"}, "flag provided but not defined: -model", false},
           {{"list", "--since", "40000d"}, "--since/--until: \"40000d\" day count out of range (0–36500)", false},
           {{"list", "--since", "soon"},
            "--since/--until: \"soon\" is neither a Unix-seconds integer nor a duration (e.g. 24h, 7d)",
            false},
           {{"stat", "--since", "1h", "--until", "later"},
            "--since/--until: \"later\" is neither a Unix-seconds integer nor a duration (e.g. 24h, 7d)",
            false},
           {{"summary", "--since", "x", "--until", "y"},
            "--since/--until: \"x\" is neither a Unix-seconds integer nor a duration (e.g. 24h, 7d)",
            false},
           {{"stat", "extra"}, "unexpected positional arguments: [extra]", false},
           {{"list"}, "not logged in — run 'tollvane auth login' first", false},
       }) {
    Outcome o = log(c.words);
    EXPECT_EQ(o.message(), c.want) << ::testing::PrintToString(c.words);
    // The left side is true when the output starts with the usage text, and it has to equal the
    // flag in both directions: the text must also be absent where it is not expected.
    EXPECT_EQ(o.out.rfind("tollvane stats log — your request log", 0) == 0, c.usagePrinted)
        << ::testing::PrintToString(c.words);
  }
  EXPECT_TRUE(svc.requests().empty());
  // help succeeds while signed out, so it does not depend on a session.
  Outcome help = log({"help"});
  EXPECT_FALSE(help.error);
  // The summary line names only the flags summary takes.
  EXPECT_NE(help.out.find("summary   per-model spend over the last 7 days, or over --since/--until (takes no other "
                          "flags)"),
            std::string::npos);
}

// The less used model comes first here, so the printed order shows whether the rows were sorted by
// request_count. 87.26 and the whole number 18 test the rounding to one decimal: 87.3 and 18.0.
const ojson kPerf = {{"models", ojson::array({{{"model_name", "gpt-4o"},
                                               {"avg_latency_ms", 850},
                                               {"success_rate", 99.5},
                                               {"avg_tps", 42.3},
                                               {"request_count", 120}},
                                              {{"model_name", "深度求索-chat"},
                                               {"avg_latency_ms", 1200},
                                               {"success_rate", 87.26},
                                               {"avg_tps", 18},
                                               {"request_count", 300}}})}};

TEST_F(StatsCommandTest, PerfSendsTheSessionOnlyToItsOwnGateway) {
  svc.route("GET", "/api/perf-metrics/summary", FakeReply::Envelope(kPerf));
  // Zero hours is not an error but falls back to 24, as the heading and the request both show; -3
  // below does the same.
  Outcome o = perf({"--hours", "0"});
  ASSERT_FALSE(o.error) << o.message();
  EXPECT_EQ(o.out,
            "Per-model performance (last 24h, most-used first):\n"
            "  深度求索-chat                   succ= 87.3%  avg=  1200ms  tps=  18.0  n=300\n"
            "  gpt-4o                          succ= 99.5%  avg=   850ms  tps=  42.3  n=120\n");
  auto r = svc.lastRequest();
  EXPECT_EQ(r->target, "/api/perf-metrics/summary?hours=24");
  EXPECT_EQ(r->header("Authorization"), "Bearer acc");
  EXPECT_EQ(r->header("Tollvane-User-Id"), "7");

  // The base has spaces around it and a slash at its end, yet counts as the stored gateway, so the
  // bases must be normalised before they are compared. Otherwise the user would lose the session
  // over a spelling.
  ASSERT_FALSE(perf({"--hours=-3", "--base", "  " + svc.url() + "/ "}).error);
  r = svc.lastRequest();
  EXPECT_EQ(r->target, "/api/perf-metrics/summary?hours=24");
  EXPECT_EQ(r->header("Authorization"), "Bearer acc") << "the stored gateway, written differently";

  // A second service plays a gateway that is not the stored one. The command still works there,
  // but neither the token nor the user id may go along.
  testsupport::FakeService other;
  other.route("GET", "/api/perf-metrics/summary", FakeReply::Envelope(kPerf));
  ASSERT_FALSE(perf({"--hours", "6", "--base", other.url()}).error);
  r = other.lastRequest();
  EXPECT_EQ(r->target, "/api/perf-metrics/summary?hours=6");
  EXPECT_FALSE(r->headers.has("Authorization"));
  EXPECT_FALSE(r->headers.has("Tollvane-User-Id"));

  // Forgets the earlier requests, so that the check after the refusals covers the http base, the
  // stray word and -h together.
  svc.clearRequests();
  EXPECT_EQ(perf({"--base", "http://example.com"}).message(),
            "--base: an http base is accepted only for a loopback host");
  EXPECT_EQ(perf({"help"}).message(), "unexpected positional arguments: [help]");
  EXPECT_TRUE(base::is(perf({"-h"}).error, base::ErrHelp));
  EXPECT_TRUE(svc.requests().empty());

  signOut();
  ASSERT_FALSE(perfSignedOut({}).error);
  // The client is asked for the official address; the redirect then leads it to the fake, whose
  // last request shows that no token was sent.
  EXPECT_EQ(f->clients.basesAsked, (std::vector<std::string>{"https://api.tollvane.ai"}));
  EXPECT_FALSE(svc.lastRequest()->headers.has("Authorization"));
  svc.route("GET", "/api/perf-metrics/summary", FakeReply::Envelope({{"models", ojson::array()}}));
  EXPECT_EQ(perfSignedOut({}).out, "No performance data yet.\n");

  // A credentials file that cannot be read ends the command before any request.
  writeConfigFile("credentials.json", "{not json");
  svc.clearRequests();
  EXPECT_EQ(perf({}).message().rfind("parse credentials: ", 0), 0u) << perf({}).message();
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(StatsCommandTest, UpstreamAlignsNamesByCellsAndShowsOnlyTroubles) {
  // The indicator sets the label and the text after the name. Components, incidents and a
  // description are added by hand to the providers that need them.
  auto provider = [](const std::string& name, const std::string& indicator) {
    return ojson{{"id", name}, {"name", name}, {"indicator", indicator}};
  };
  ojson openai = provider("OpenAI", "none");
  // A component that is operational is not listed, so OpenAI prints one line in spite of having
  // one.
  openai["components"] = ojson::array({{{"name", "API"}, {"status", "operational"}}});
  ojson anthropic = provider("Anthropic", "none");
  anthropic["description"] = "All good";
  // One healthy component and one degraded: Messages alone is printed, with the underscore of its
  // status turned into a space.
  anthropic["components"] = ojson::array(
      {{{"name", "Console"}, {"status", "operational"}}, {{"name", "Messages"}, {"status", "degraded_performance"}}});
  // maintenance is not among the indicators the command knows, so it prints as unknown, as does
  // the empty indicator of Gemini. The description still follows.
  ojson moonshot = provider("月之暗面", "maintenance");
  moonshot["description"] = "Scheduled";
  ojson empty = provider("Gemini", "");
  ojson xai = provider("xAI", "major");
  xai["incidents"] = ojson::array({{{"name", "Outage"}, {"status", "investigating"}, {"impact", "major_outage"}}});
  // An incident does not change the label: Mistral stays ok because its indicator is none, and the
  // incident is printed below it.
  ojson mistral = provider("Mistral", "none");
  mistral["incidents"] = ojson::array({{{"name", "Slow"}, {"status", "monitoring"}, {"impact", "minor"}}});
  ojson list = ojson::array(
      {openai, anthropic, moonshot, empty, xai, mistral, provider("Cohere", "critical"), provider("Groq", "minor")});
  svc.route("GET", "/api/upstream-status", FakeReply::Envelope({{"providers", list}}));
  Outcome o = upstream({});
  ASSERT_FALSE(o.error) << o.message();
  // Providers keep the order of the answer. Names are padded to the widest, Anthropic with 9
  // cells, plus two spaces; 月之暗面 takes 8 cells and so gets three. major and critical both become
  // down, minor becomes warn.
  EXPECT_EQ(o.out,
            "[ ok ]  OpenAI     operational\n"
            "[ ok ]  Anthropic  operational\n"
            "        All good\n"
            "        - Messages: degraded performance\n"
            "[ ?  ]  月之暗面   unknown\n"
            "        Scheduled\n"
            "[ ?  ]  Gemini     unknown\n"
            "[down]  xAI        major outage\n"
            "        ! Outage (investigating / major outage)\n"
            "[ ok ]  Mistral    operational\n"
            "        ! Slow (monitoring / minor)\n"
            "[down]  Cohere     critical outage\n"
            "[warn]  Groq       minor issues\n");
  EXPECT_FALSE(svc.lastRequest()->headers.has("Authorization")) << "never sent with a session";
  EXPECT_FALSE(svc.lastRequest()->headers.has("Tollvane-User-Id"));
  EXPECT_EQ(upstream({"help"}).message(), "unexpected positional arguments: [help]");

  // An empty list of providers is a success with its own sentence, not an error or blank output.
  svc.route("GET", "/api/upstream-status", FakeReply::Envelope({{"providers", ojson::array()}}));
  EXPECT_EQ(upstream({}).out, "No upstream providers configured.\n");
}

}  // namespace
}  // namespace tollvane::testing_env
