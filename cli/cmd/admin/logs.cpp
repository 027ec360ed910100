// `tollvane admin log | abuse | audit`: the request log of all users, abuse
// reports and the administrators' audit log.
#include <ostream>

#include "base/flags.h"
#include "base/gofmt.h"
#include "cli/cmd/admin/admin.h"
#include "cli/cmd/admin/output.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"
#include "sdk/api/admin_logs.h"

namespace tollvane::cmd::admin {

using base::Error;

base::Result<std::int64_t> parseWindow(const std::string& since, std::int64_t now) {
  if (since.empty()) return std::int64_t{0};
  if (auto seconds = parseInt64(since)) return *seconds;
  if (since.size() > 1 && since.back() == 'd') {
    if (auto days = parseInt64(std::string_view(since).substr(0, since.size() - 1))) {
      if (*days < 0 || *days > 36500) return base::errorf("--since: %q day count out of range (0-36500)", {since});
      return now - *days * 24 * 3600;
    }
  }
  auto d = base::parseDuration(since);
  if (!d.ok()) return base::errorf("--since: %q must be Unix seconds or a duration (e.g. 1h, 24h, 7d)", {since});
  return now - std::chrono::duration_cast<std::chrono::seconds>(*d).count();
}

namespace {

Error logTail(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "admin log tail");
  std::string* user = fs.String("user", "", "filter by username");
  std::string* model = fs.String("model", "", "filter by model name");
  std::int64_t* channel = fs.Int("channel", 0, "filter by channel id");
  std::string* group = fs.String("group", "", "filter by routing group");
  std::string* since = fs.String("since", "1h", "window start (e.g. 1h, 24h, 7d) or Unix seconds");
  std::int64_t* page = fs.Int("page", 0, "1-based page");
  std::int64_t* limit = fs.Int("limit", 50, "page size");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(ctx.clock.now().time_since_epoch()).count();
  auto start = parseWindow(*since, now);
  if (!start.ok()) return start.error();
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  api::AdminLogFilter f;
  f.Start = *start;
  f.Username = *user;
  f.ModelName = *model;
  f.Channel = *channel;
  f.Group = *group;
  f.Page = *page;
  f.PageSize = *limit;
  auto list = api::AdminListLogs(*c, ctx.call(), f);
  if (!list.ok()) return frame::classifyErr(list.error());
  if (list->Items.empty()) {
    ctx.out << i18n::T("log.no_rows") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("admin.common.rows_total", {list->Items.size(), list->Total}) << "\n";
  for (const api::AdminLogEntry& e : list->Items) {
    ctx.out << base::goSprintf(
                   "  %s  uid=%s  model=%s  quota=%s  tokens=%d/%d  ch=#%d",
                   {faint(frame::shortDateTimeSec(e.CreatedAt)), frame::clean(e.Username), frame::clean(e.ModelName),
                    commaInt(e.Quota), e.PromptTokens, e.CompletionTokens, e.ChannelID})
            << "\n";
    if (!e.Content.empty()) ctx.out << "    " << frame::clean(e.Content) << "\n";
  }
  return {};
}

std::string reporter(const api::AbuseReport& r) {
  std::string out = frame::clean(r.ReporterEmail);
  const std::string ip = frame::clean(r.ReporterIP);
  if (!ip.empty()) out += (out.empty() ? "(" : " (") + ip + ")";
  return out;
}

Error abuseList(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "admin abuse list");
  std::string* status = fs.String("status", "", "filter by status");
  std::int64_t* page = fs.Int("page", 0, "1-based page");
  std::int64_t* limit = fs.Int("limit", 20, "page size");
  auto c = frame::parsedClient(ctx, fs, words);
  if (!c.ok()) return c.error();
  auto list = api::AdminListAbuseReports(*c, ctx.call(), *status, *page, *limit);
  if (!list.ok()) return frame::classifyErr(list.error());
  if (list->Items.empty()) {
    ctx.out << i18n::T("admin.abuse.no_reports") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("admin.common.rows_total", {list->Items.size(), list->Total}) << "\n";
  std::vector<std::vector<std::string>> rows;
  for (const api::AbuseReport& r : list->Items)
    rows.push_back({"#" + std::to_string(r.ID), frame::shortDateTime(r.CreatedAt), frame::clean(r.Category),
                    frame::clean(r.TargetType), frame::clean(r.Status), reporter(r)});
  printTable(ctx,
             {{"ID", true},
              {i18n::T("admin.abuse.f_filed"), false},
              {i18n::T("admin.abuse.f_category"), false},
              {i18n::T("admin.abuse.f_target_type"), false},
              {i18n::T("admin.abuse.f_status"), false},
              {i18n::T("admin.abuse.f_reporter"), false}},
             rows);
  return {};
}

Error abuseShow(Context& ctx, const Words& words) {
  if (words.empty()) return Error::New("usage: tollvane admin abuse show <id>");
  if (Error e = expectWords(words, 1)) return e;
  auto id = parseID(words[0]);
  if (!id.ok()) return id.error();
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto r = api::AdminGetAbuseReport(*c, ctx.call(), *id);
  if (!r.ok()) return frame::classifyErr(r.error());
  std::vector<detailRow> rows;
  const auto add = [&rows](std::string_view key, const std::string& value) {
    const std::string v = frame::clean(value);
    if (!v.empty()) rows.push_back({i18n::T(key), v});
  };
  add("admin.abuse.f_status", r->Status);
  rows.push_back({i18n::T("admin.abuse.f_filed"), frame::dateTime(r->CreatedAt)});
  rows.push_back({i18n::T("admin.abuse.f_reporter"),
                  base::goSprintf("%s (%s) uid=%d",
                                  {frame::clean(r->ReporterEmail), frame::clean(r->ReporterIP), r->ReporterUID})});
  add("admin.abuse.f_category", r->Category);
  add("admin.abuse.f_target_type", r->TargetType);
  add("admin.abuse.f_target_id", r->TargetID);
  add("admin.abuse.f_evidence", r->EvidenceURL);
  add("admin.abuse.f_description", r->Description);
  add("admin.abuse.f_note", r->AdminNote);
  printDetail(ctx, "admin.abuse.detail_title", r->ID, rows);
  return {};
}

Error abuseUpdate(Context& ctx, const Words& words) {
  if (words.empty()) return Error::New("usage: tollvane admin abuse update <id> --status X [--note N]");
  auto id = parseID(words[0]);
  if (!id.ok()) return id.error();
  base::FlagSet fs = frame::flagSet(ctx, "admin abuse update");
  std::string* status = fs.String("status", "", "new status (backend enumerates)");
  std::string* note = fs.String("note", "", "admin triage note");
  if (Error e = frame::parseNoPositional(fs, Words(words.begin() + 1, words.end()))) return e;
  if (status->empty() && note->empty()) return Error::New("pass at least one of --status / --note");
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  if (Error e = api::AdminUpdateAbuseReport(*c, ctx.call(), *id, *status, *note))
    return frame::classifyErr(e);
  ctx.out << style::Color(i18n::Tf("admin.abuse.updated", {*id}), style::OK) << "\n";
  return {};
}

// The first 200 code points, and "…" when there were more.
std::string cutPayload(const std::string& s) {
  std::size_t i = 0;
  for (int n = 0; n < 200 && i < s.size(); ++n) i += base::decodeRune(s, i).size;
  if (i >= s.size()) return s;
  return s.substr(0, i) + "\u2026";
}

}  // namespace

Error adminLog(Context& ctx, const Words& words) {
  if (!words.empty() && words[0] == "tail") {
    app::SubcommandScope scope(ctx, "tail");
    return logTail(ctx, Words(words.begin() + 1, words.end()));
  }
  return logTail(ctx, words);
}

Error adminAbuse(Context& ctx, const Words& words) {
  return dispatchVerbs(ctx, words, "usage: tollvane admin abuse {list|show|update}",
                       "unknown 'admin abuse' subcommand %q",
                       {{"list", abuseList}, {"show", abuseShow}, {"update", abuseUpdate}});
}

Error adminAudit(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "admin audit");
  std::int64_t* page = fs.Int("page", 0, "1-based page");
  std::int64_t* limit = fs.Int("limit", 20, "page size");
  auto c = frame::parsedClient(ctx, fs, words);
  if (!c.ok()) return c.error();
  auto list = api::AdminListAuditLog(*c, ctx.call(), *page, *limit);
  if (!list.ok()) return frame::classifyErr(list.error());
  if (list->Items.empty()) {
    ctx.out << i18n::T("admin.audit.no_rows") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("admin.common.rows_total", {list->Items.size(), list->Total}) << "\n";
  for (const api::AuditLogRow& r : list->Items) {
    ctx.out << base::goSprintf(
                   "  %s \u00b7 %s \u00b7 %s (#%d) \u00b7 %s/%s",
                   {faint(frame::shortDateTimeSec(r.CreatedAt)), frame::clean(r.Action), frame::clean(r.ActorName),
                    r.ActorID, frame::clean(r.TargetType), frame::clean(r.TargetID)})
            << "\n";
    const std::string payload = frame::clean(r.Payload);
    if (!payload.empty()) ctx.out << "    " << faint(cutPayload(payload)) << "\n";
  }
  return {};
}

}  // namespace tollvane::cmd::admin
