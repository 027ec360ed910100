// `tollvane stats usage`: quota consumed over a window, summed by local day
// or by model.
#include <algorithm>
#include <unordered_map>

#include "base/flags.h"
#include "base/gofmt.h"
#include "cli/cmd/frame/frame.h"
#include "cli/cmd/stats/stats.h"
#include "cli/cmd/stats/window.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd::stats {

namespace {

using base::Error;

constexpr const char* kUsageHelp =
    "tollvane stats usage — day-by-day quota usage\n\nUSAGE\n  tollvane stats usage [--days N] [--since <window|ts>] "
    "[--until <ts>] [--per-day | --per-model]\n\nFLAGS\n  --days  <int>          Lookback in days (default 7; max "
    "36500)\n  --since <window|ts>    Window start; overrides --days\n  --until <ts>           Window end (default: "
    "now)\n  --per-day              Group by day (default rollup)\n  --per-model            Group by model\n";

struct Agg {
  std::int64_t quota = 0, count = 0, tokens = 0;
  void add(const api::QuotaDay& r) {
    quota += r.Quota;
    count += r.Count;
    tokens += r.TokenUsed;
  }
};

template <class KeyFn>
std::unordered_map<std::string, Agg> group(const std::vector<api::QuotaDay>& rows, KeyFn key) {
  std::unordered_map<std::string, Agg> groups;
  for (const auto& r : rows) groups[key(r)].add(r);
  return groups;
}

}  // namespace

std::string renderPerDay(const std::vector<api::QuotaDay>& rows) {
  auto groups = group(rows, [](const api::QuotaDay& r) { return frame::date(r.CreatedAt); });
  std::vector<std::string> days;
  for (const auto& [day, _] : groups) days.push_back(day);
  std::sort(days.begin(), days.end());
  std::string out = i18n::Tf("usage.day_by_day", {days.size()}) + "\n";
  Agg total;
  for (const auto& day : days) {
    const Agg& a = groups[day];
    out += base::goSprintf("  %s  quota=%-10d  calls=%-6d  tokens=%d\n", {day, a.quota, a.count, a.tokens});
    total.quota += a.quota, total.count += a.count, total.tokens += a.tokens;
  }
  out +=
      base::goSprintf("  ---------- total: quota=%d  calls=%d  tokens=%d\n", {total.quota, total.count, total.tokens});
  return out;
}

std::string renderPerModel(const std::vector<api::QuotaDay>& rows) {
  auto groups = group(rows, [](const api::QuotaDay& r) { return r.ModelName; });
  std::vector<std::pair<std::string, Agg>> models(groups.begin(), groups.end());
  std::sort(models.begin(), models.end(), [](const auto& a, const auto& b) { return a.second.quota > b.second.quota; });
  std::string out = i18n::Tf("usage.per_model", {models.size()}) + "\n";
  Agg total;
  for (const auto& [model, a] : models) {
    out += "  " + base::padCells(frame::clean(model), 40) +
           base::goSprintf("  quota=%-10d  calls=%-6d  tokens=%d\n", {a.quota, a.count, a.tokens});
    total.quota += a.quota, total.count += a.count, total.tokens += a.tokens;
  }
  out += base::goSprintf("  total: quota=%d  calls=%d  tokens=%d\n", {total.quota, total.count, total.tokens});
  return out;
}

Error RunUsage(app::Context& ctx, const app::Words& words) {
  if (!words.empty() && app::isHelpWord(words[0])) {
    ctx.out << kUsageHelp << "\n";
    return {};
  }
  base::FlagSet fs = frame::flagSet(ctx, "usage");
  std::int64_t* days = fs.Int("days", 7, "lookback in days");
  std::string* since = fs.String("since", "", "window start");
  std::string* until = fs.String("until", "", "window end");
  fs.Bool("per-day", true, "group by day (default)");
  bool* perModel = fs.Bool("per-model", false, "group by model");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  if (fs.Visited("per-day") && *perModel) return Error::New("--per-day and --per-model are mutually exclusive");
  if (*days < 0 || *days > 36500) return Error::New("--days out of range (0-36500)");

  const auto now = ctx.clock.now();
  std::int64_t start = 0;
  if (!since->empty()) {
    auto s = parseUsageWindow(*since, now);
    if (!s.ok()) return s.error();
    start = *s;
  } else {
    start = std::chrono::floor<std::chrono::seconds>((now - std::chrono::hours(24 * *days)).time_since_epoch()).count();
  }
  auto end = parseUsageWindow(*until, now);
  if (!end.ok()) return end.error();

  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto rows = api::UserQuotaDates(*c, ctx.call(), start, *end);
  if (!rows.ok()) return frame::classifyErr(rows.error());
  if (rows->empty()) {
    ctx.out << i18n::T("usage.no_rows") << "\n";
    return {};
  }
  ctx.out << (*perModel ? renderPerModel(*rows) : renderPerDay(*rows));
  return {};
}

}  // namespace tollvane::cmd::stats
