/*
 * Builds one JSON record of an account's balance and recent usage and writes it as a single line.
 * OverviewMachine() checks the arguments and the session, then passes a client and the current
 * time to runOverviewMachine(). That function reads the status and the account first, then fetches
 * usage rows and log entries in parallel. Usage rows are sorted into local calendar days, and the
 * same rows feed the totals and the model ranking. Output starts only after the calls have
 * succeeded, so a failed call leaves no partial record.
 */
#include "cli/cmd/auth/overview.h"

#include <algorithm>
#include <ctime>
#include <future>
#include <map>
#include <ostream>

#include "base/json.h"
#include "base/strings.h"
#include "cli/cmd/auth/machine_error.h"
#include "cli/cmd/auth/signed_in_record.h"
#include "cli/internal/cliout/cliout.h"

namespace tollvane::cmd {

namespace {

// Today is one of the 30 days, which is why the offsets below use kRangeDays - 1.
constexpr int kRangeDays = 30;

// `spend` holds an amount already divided by the quota unit, so figures can be added and printed
// without further conversion.
struct Figures {
  double spend = 0;
  std::int64_t requests = 0, tokens = 0;
  void add(const Figures& o) {
    spend += o.spend;
    requests += o.requests;
    tokens += o.tokens;
  }
};

// Takes `j` by value and adds to it, so a caller can put a date or a name in first.
base::ojson figuresJSON(base::ojson j, const Figures& f) {
  j["spend_usd"] = f.spend;
  j["requests"] = f.requests;
  j["tokens"] = f.tokens;
  return j;
}

std::tm localDay(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Midnight (local) of the calendar day `days` after the day of tm.
std::time_t midnightPlus(std::tm day, int days) {
  // The day may leave the month's range, since mktime normalises it: 3 March minus 29 gives day
  // -26, which becomes 2 February in a common year.
  day.tm_mday += days;
  day.tm_hour = day.tm_min = day.tm_sec = 0;
  // Lets mktime work out daylight saving for the target day. Today's flag could shift midnight by
  // an hour across a clock change and so yield the wrong date.
  day.tm_isdst = -1;
  return std::mktime(&day);
}

std::string dateText(std::time_t t) {
  std::tm tm = localDay(t);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Names that are empty after cleaning share the entry "unknown".
std::string modelName(const std::string& raw) {
  std::string s = base::trimSpace(cliout::Sanitize(raw));
  return s.empty() ? "unknown" : s;
}

}  // namespace

// Each function holds its own copy of the client, so the result does not depend on the lifetime of
// `c`.
overviewClient overviewClientFor(const api::Client& c) {
  overviewClient o;
  o.GetSelf = [c](const base::Context& ctx) { return api::GetSelf(c, ctx); };
  o.GetStatus = [c](const base::Context& ctx) { return api::GetStatus(c, ctx); };
  o.ListUserLogs = [c](const base::Context& ctx, const api::LogFilter& f) { return api::ListUserLogs(c, ctx, f); };
  o.UserQuotaDates = [c](const base::Context& ctx, std::int64_t s, std::int64_t e) {
    return api::UserQuotaDates(c, ctx, s, e);
  };
  return o;
}

base::Error runOverviewMachine(const base::Context& ctx, const overviewClient& c,
                               std::chrono::system_clock::time_point now, std::ostream& out) {
  auto status = c.GetStatus(ctx);
  if (!status.ok()) return statusMachineError("unavailable", status.error());
  auto self = c.GetSelf(ctx);
  // Only this call's failure can be reported as invalid credentials; the other three give
  // "unavailable".
  if (!self.ok()) return accountMachineError(self.error());
  // A unit of zero or less is replaced by 1, which keeps the divisions below defined.
  const double perUnit = status->QuotaPerUnit > 0 ? status->QuotaPerUnit : 1;

  const std::time_t nowT = std::chrono::system_clock::to_time_t(now);
  const std::tm today = localDay(nowT);
  const std::time_t firstMidnight = midnightPlus(today, -(kRangeDays - 1));
  // Usually the first midnight wins. If the clocks went back an hour within the range, at 23:30
  // that midnight is 30 days and 30 minutes ago, and the start is held to exactly 30 days.
  const std::time_t start = std::max<std::time_t>(firstMidnight, nowT - kRangeDays * 24 * 3600);
  const std::time_t end = nowT;

  // Both requests run at once; each delivers its one result, and both have
  // finished before the record is built.
  auto usage = std::async(std::launch::async, [&] { return c.UserQuotaDates(ctx, start, end); });
  auto logs = std::async(std::launch::async, [&] {
    api::LogFilter f;
    f.Type = 2;
    f.Start = start;
    f.End = end;
    f.Page = 1;
    f.PageSize = 8;
    return c.ListUserLogs(ctx, f);
  });
  // Both results are collected before either is tested; if both calls failed, the usage error is
  // the one returned.
  auto usageResult = usage.get();
  auto logResult = logs.get();
  if (!usageResult.ok()) return statusMachineError("unavailable", usageResult.error());
  if (!logResult.ok()) return statusMachineError("unavailable", logResult.error());

  std::vector<std::string> dates;
  std::map<std::string, std::size_t> dayIndex;
  for (int i = 0; i < kRangeDays; ++i) {
    // Index 0 is the day 29 days ago and index 29 is today. Days without rows keep zero figures,
    // so the trend has 30 entries in date order.
    dates.push_back(dateText(midnightPlus(today, i - (kRangeDays - 1))));
    dayIndex[dates.back()] = static_cast<std::size_t>(i);
  }
  std::vector<Figures> days(kRangeDays);
  Figures totals;
  std::map<std::string, Figures> models;
  for (const auto& row : *usageResult) {
    // Matching by date text instead of dividing seconds keeps days of 23 or 25 hours right. A row
    // outside the range is left out of the totals as well, so they agree with the trend.
    auto it = dayIndex.find(dateText(static_cast<std::time_t>(row.CreatedAt)));
    if (it == dayIndex.end()) continue;
    // A row with quota 250 at 500 per unit counts as a spend of 0.5; cache reads and writes count
    // as tokens.
    Figures f{static_cast<double>(row.Quota) / perUnit, row.Count,
              row.TokenUsed + row.CacheTokens + row.CacheWriteTokens};
    days[it->second].add(f);
    totals.add(f);
    models[modelName(row.ModelName)].add(f);
  }
  std::vector<std::pair<std::string, Figures>> top(models.begin(), models.end());
  // Highest spend first, and equal spend by name, so the order does not vary between runs on the
  // same data.
  std::stable_sort(top.begin(), top.end(), [](const auto& a, const auto& b) {
    if (a.second.spend != b.second.spend) return a.second.spend > b.second.spend;
    return a.first < b.first;
  });
  // The cut affects this list only; `totals` still includes the other models.
  if (top.size() > 5) top.resize(5);

  base::ojson rec = base::ojson::object();
  rec["version"] = 1;
  rec["range_days"] = kRangeDays;
  rec["generated_at"] = static_cast<std::int64_t>(nowT);
  rec["balance_usd"] = static_cast<double>(self->Quota) / perUnit;
  rec["totals"] = figuresJSON(base::ojson::object(), totals);
  base::ojson trend = base::ojson::array();
  for (int i = 0; i < kRangeDays; ++i) trend.push_back(figuresJSON({{"date", dates[i]}}, days[i]));
  rec["trend"] = trend;
  base::ojson topJSON = base::ojson::array();
  for (const auto& [name, f] : top) topJSON.push_back(figuresJSON({{"name", name}}, f));
  rec["top_models"] = topJSON;
  base::ojson recent = base::ojson::array();
  // The limit matches the page size requested above and holds even if the service returns more.
  for (std::size_t i = 0; i < logResult->Items.size() && i < 8; ++i) {
    const auto& e = logResult->Items[i];
    base::ojson j = base::ojson::object();
    j["created_at"] = e.CreatedAt;
    j["model"] = modelName(e.ModelName);
    j["spend_usd"] = static_cast<double>(e.Quota) / perUnit;
    j["prompt_tokens"] = e.PromptTokens;
    j["completion_tokens"] = e.CompletionTokens;
    j["latency_ms"] = e.UseTime * 1000;
    recent.push_back(j);
  }
  rec["recent"] = recent;
  out << base::goMarshal(rec) << "\n";
  out.flush();
  if (!out) return statusMachineError("unavailable", base::Error::New("write overview record"));
  return {};
}

base::Error OverviewMachine(app::Context& ctx, const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0] != "--format=json")
    return statusMachineError("invalid_request", base::Error::New("overview accepts only --format=json"));
  config::Credentials creds;
  {
    // The credentials are copied out because `session` ends with this block, before the service is
    // called.
    SignedInRecord session;
    if (base::Error e = openSignedInRecord(ctx, session)) return e;
    // A session without credentials is not an error for openSignedInRecord(), so it is turned into
    // invalid_credentials here.
    if (!session.creds) return credentialLoadMachineError(config::ErrNotLoggedIn);
    creds = *session.creds;
  }
  // Sessions with an OAuth client id are turned away before any usage request is made.
  if (!creds.OAuthClientID.empty())
    return statusMachineError("unsupported_session", base::Error::New("online usage requires an account session"));
  const api::Client client = ctx.clients.forCredentials(ctx.config, creds);
  return runOverviewMachine(ctx.call(), overviewClientFor(client), ctx.clock.now(), ctx.out);
}

}  // namespace tollvane::cmd
