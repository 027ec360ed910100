// `tollvane stats log`: the user's own request log — a page of entries, the
// quota and rate totals of a window, and the spend per model.
#include <algorithm>

#include "base/flags.h"
#include "base/gofmt.h"
#include "cli/cmd/frame/frame.h"
#include "cli/cmd/stats/stats.h"
#include "cli/cmd/stats/window.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd::stats {

namespace {

using app::Context;
using app::Words;
using base::Error;

// The filter options that `list` and `stat` share (bindCommon); `take`
// copies their values into a filter after parsing.
class Common {
 public:
  explicit Common(base::FlagSet& fs)
      : token_(fs.String("token", "", "filter by token display name")),
        model_(fs.String("model", "", "filter by model")),
        group_(fs.String("group", "", "filter by routing group")),
        since_(fs.String("since", "", "window start (e.g. 24h) or Unix seconds")),
        until_(fs.String("until", "", "window end (Unix seconds; default: now)")),
        type_(fs.Int("type", 0, "log type filter (backend constants)")) {}
  Error take(api::LogFilter& f, app::Clock& clock) const {
    f.TokenName = *token_;
    f.ModelName = *model_;
    f.Group = *group_;
    f.Type = *type_;
    return resolveWindow(f, *since_, *until_, clock.now());
  }
  // Start from the first text, end from the second, one reference time.
  static Error resolveWindow(api::LogFilter& f, const std::string& since, const std::string& until, TimePoint now) {
    auto s = parseLogWindow(since, now);
    if (!s.ok()) return s.error();
    auto e = parseLogWindow(until, now);
    if (!e.ok()) return e.error();
    f.Start = *s;
    f.End = *e;
    return {};
  }

 private:
  std::string *token_, *model_, *group_, *since_, *until_;
  std::int64_t* type_;
};

std::string windowLabel(std::int64_t unixSeconds) {
  return unixSeconds == 0 ? i18n::T("log.label.open") : frame::dateTime(unixSeconds);
}

Error runList(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "log list");
  Common common(fs);
  std::int64_t* limit = fs.Int("limit", 20, "page size");
  std::int64_t* page = fs.Int("page", 0, "1-based page index");
  std::string* requestID = fs.String("request-id", "", "filter to one upstream request id");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  api::LogFilter f;
  if (Error e = common.take(f, ctx.clock)) return e;
  f.PageSize = *limit;
  f.Page = *page;
  f.RequestID = *requestID;
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto logs = api::ListUserLogs(*c, ctx.call(), f);
  if (!logs.ok()) return frame::classifyErr(logs.error());
  if (logs->Items.empty()) {
    ctx.out << i18n::T("log.no_rows") << "\n";
    return {};
  }
  ctx.out << renderLogPage(*logs);
  return {};
}

Error runStat(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "log stat");
  Common common(fs);
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  api::LogFilter f;
  if (Error e = common.take(f, ctx.clock)) return e;
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto st = api::SelfLogStat(*c, ctx.call(), f);
  if (!st.ok()) return frame::classifyErr(st.error());
  ctx.out << i18n::Tf("log.label.window", {windowLabel(f.Start), windowLabel(f.End)}) << "\n";
  ctx.out << base::goSprintf("  quota: %d (gateway units)\n  rpm:   %.2f\n  tpm:   %.2f\n",
                             {st->Quota, st->RPM, st->TPM});
  return {};
}

Error runSummary(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "log summary");
  std::string* since = fs.String("since", "168h", "window start (e.g. 168h, 7d) or Unix seconds");
  std::string* until = fs.String("until", "", "window end (Unix seconds; default: now)");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  const auto now = ctx.clock.now();
  api::LogFilter f;
  if (Error e = Common::resolveWindow(f, *since, *until, now)) return e;
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  // An end is always sent: the open end is now.
  const std::int64_t end =
      f.End != 0 ? f.End : std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  auto rows = api::UserLogModelSummary(*c, ctx.call(), f.Start, end);
  if (!rows.ok()) return frame::classifyErr(rows.error());
  if (rows->empty()) {
    ctx.out << i18n::T("log.no_spend") << "\n";
    return {};
  }
  std::int64_t sum = 0;
  for (const auto& r : *rows) sum += r.Quota;
  ctx.out << i18n::Tf("log.label.per_model_hdr", {windowLabel(f.Start), windowLabel(end)}) << "\n";
  for (const auto& r : *rows) {
    const double share = sum > 0 ? static_cast<double>(r.Quota) * 100 / static_cast<double>(sum) : 0;
    const std::string kind = r.ChannelKindSlug.empty() ? "(legacy)" : frame::clean(r.ChannelKindSlug);
    ctx.out << "  " << base::padCells(frame::clean(r.ModelName), 30)
            << base::goSprintf("  quota=%-10d  count=%-6d  %5.1f%%  upstream=%s\n", {r.Quota, r.Count, share, kind});
  }
  ctx.out << base::goSprintf("  total: quota=%d\n", {sum});
  return {};
}

}  // namespace

std::string renderLogPage(const api::LogPage& page) {
  std::string out = i18n::Tf("log.label.rows_window", {page.Items.size(), page.Total}) + "\n";
  for (const api::LogEntry& e : page.Items) {
    std::string model = frame::clean(e.ModelName);
    if (model.empty()) model = "-";
    std::string token = frame::clean(e.TokenName);
    if (token.empty()) token = "(default)";
    out += base::goSprintf("  %s  [#%d] %s via %s — quota=%d, tokens=%d/%d, %dms, ch=#%d\n",
                           {frame::shortDateTimeSec(e.CreatedAt), e.ID, model, token, e.Quota, e.PromptTokens,
                            e.CompletionTokens, e.UseTime, e.ChannelID});
    if (!e.RequestID.empty()) out += "    request_id: " + frame::clean(e.RequestID) + "\n";
    if (!e.Content.empty()) out += "    " + frame::clean(e.Content) + "\n";
  }
  return out;
}

Error RunLog(Context& ctx, const Words& words) {
  frame::Package pkg{.word = "log",
                     .path = "tollvane stats log",
                     .usageKey = "log.usage",
                     .subs = {{"list", runList}, {"stat", runStat}, {"summary", runSummary}},
                     .noWord = [](Context& c) {
                       frame::printUsage(c, "log.usage");
                       return Error::New("missing subcommand (try 'tollvane stats log help')");
                     }};
  return frame::dispatch(ctx, words, pkg);
}

}  // namespace tollvane::cmd::stats
