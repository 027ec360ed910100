// `tollvane admin redemption`: list, search, show, mint, edit, switch and
// delete redemption codes.
#include <ostream>

#include "base/flags.h"
#include "base/gofmt.h"
#include "cli/cmd/admin/admin.h"
#include "cli/cmd/admin/output.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"
#include "sdk/api/admin_redemptions.h"

namespace tollvane::cmd::admin {

using base::Error;

namespace {

std::string statusLabel(std::int64_t status) {
  switch (status) {
    case 1: return okText("admin.redemption.status_enabled");
    case 2: return mutedText("admin.redemption.status_disabled");
    case 3: return mutedText("admin.redemption.status_used");
    default: return base::goSprintf("status=%d", {status});
  }
}

std::string expiry(std::int64_t t, std::string (*format)(std::int64_t)) {
  return t <= 0 ? i18n::T("admin.redemption.never") : format(t);
}

// "never" or empty: no expiry; otherwise Unix seconds.
base::Result<std::int64_t> parseExpires(const std::string& text) {
  if (text.empty() || text == "never") return std::int64_t{0};
  auto v = parseInt64(text);
  if (!v) return base::errorf("--expires must be Unix seconds or 'never': %q", {text});
  return *v;
}

void printRedemptionRows(Context& ctx, const std::vector<api::Redemption>& rows, double perUnit) {
  std::vector<std::vector<std::string>> cells;
  for (const api::Redemption& r : rows)
    cells.push_back({"#" + std::to_string(r.ID), frame::clean(r.Name), statusLabel(r.Status),
                     fmtQuota(r.Quota, perUnit), expiry(r.ExpiredTime, frame::date)});
  printTable(ctx,
             {{"ID", true},
              {i18n::T("admin.redemption.f_name"), false},
              {i18n::T("admin.redemption.f_status"), false},
              {i18n::T("admin.redemption.f_quota"), true},
              {i18n::T("admin.redemption.f_expires"), false}},
             cells);
}

Error printPage(Context& ctx, const api::Client& c, const base::Result<api::AdminPage<api::Redemption>>& page,
                std::string_view headingKey) {
  if (!page.ok()) return frame::classifyErr(page.error());
  if (page->Items.empty()) {
    ctx.out << i18n::T("admin.redemption.none") << "\n";
    return {};
  }
  ctx.out << i18n::Tf(headingKey, {page->Items.size(), page->Total}) << "\n";
  printRedemptionRows(ctx, page->Items, quotaPerUnit(ctx, c));
  return {};
}

Error redemptionList(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "admin redemption list");
  std::int64_t* page = fs.Int("page", 0, "1-based page");
  std::int64_t* limit = fs.Int("limit", 20, "page size");
  auto c = frame::parsedClient(ctx, fs, words);
  if (!c.ok()) return c.error();
  return printPage(ctx, *c, api::AdminListRedemptions(*c, ctx.call(), *page, *limit),
                   "admin.common.rows_total");
}

Error redemptionSearch(Context& ctx, const Words& words) {
  if (words.empty()) return Error::New("usage: tollvane admin redemption search <keyword>");
  base::FlagSet fs = frame::flagSet(ctx, "admin redemption search");
  std::int64_t* page = fs.Int("page", 0, "1-based page");
  std::int64_t* limit = fs.Int("limit", 20, "page size");
  auto c = frame::parsedClient(ctx, fs, Words(words.begin() + 1, words.end()));
  if (!c.ok()) return c.error();
  return printPage(ctx, *c, api::AdminSearchRedemptions(*c, ctx.call(), words[0], *page, *limit),
                   "admin.common.matches_total");
}

Error redemptionShow(Context& ctx, const Words& words) {
  if (words.empty()) return Error::New("usage: tollvane admin redemption show <id>");
  if (Error e = expectWords(words, 1)) return e;
  auto id = parseID(words[0]);
  if (!id.ok()) return id.error();
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto r = api::AdminGetRedemption(*c, ctx.call(), *id);
  if (!r.ok()) return frame::classifyErr(r.error());
  const double perUnit = quotaPerUnit(ctx, *c);
  std::vector<detailRow> rows;
  if (std::string key = frame::clean(r->Key); !key.empty()) rows.push_back({i18n::T("admin.redemption.f_key"), key});
  if (std::string name = frame::clean(r->Name); !name.empty())
    rows.push_back({i18n::T("admin.redemption.f_name"), name});
  rows.push_back({i18n::T("admin.redemption.f_status"), statusLabel(r->Status)});
  rows.push_back({i18n::T("admin.redemption.f_quota"), fmtQuota(r->Quota, perUnit)});
  rows.push_back({i18n::T("admin.redemption.f_created"), frame::dateTime(r->CreatedTime)});
  rows.push_back({i18n::T("admin.redemption.f_expires"), expiry(r->ExpiredTime, frame::dateTime)});
  if (std::string by = frame::clean(r->UsedUsername); !by.empty())
    rows.push_back({i18n::T("admin.redemption.f_used_by"), by});
  printDetail(ctx, "admin.redemption.detail_title", *id, rows);
  return {};
}

Error redemptionCreate(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "admin redemption create");
  std::string* name = fs.String("name", "", "code name (1\u201320 chars; suffixed -NNN when count>1)");
  std::int64_t* quota = fs.Int("quota", 0, "quota granted per code");
  std::int64_t* count = fs.Int("count", 1, "how many codes to mint (1\u2013100)");
  std::string* expires = fs.String("expires", "", "expiry: Unix seconds, or empty/never");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  if (name->empty()) return Error::New("--name is required");
  if (*quota <= 0) return Error::New("--quota must be > 0");
  auto exp = parseExpires(*expires);
  if (!exp.ok()) return exp.error();
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto keys = api::AdminCreateRedemptions(*c, ctx.call(),
                                          {.Name = *name, .Count = *count, .Quota = *quota, .ExpiredTime = *exp});
  if (!keys.ok()) return frame::classifyErr(keys.error());
  ctx.out << style::Color(i18n::Tf("admin.redemption.created", {keys->size()}), style::OK) << "\n";
  for (const std::string& k : *keys) ctx.out << "  " << frame::clean(k) << "\n";
  return {};
}

Error redemptionUpdate(Context& ctx, const Words& words) {
  if (words.empty())
    return Error::New("usage: tollvane admin redemption update <id> [--name N] [--quota Q] [--expires E]");
  auto id = parseID(words[0]);
  if (!id.ok()) return id.error();
  base::FlagSet fs = frame::flagSet(ctx, "admin redemption update");
  std::string* name = fs.String("name", "", "new name (omit to keep)");
  std::int64_t* quota = fs.Int("quota", -1, "new quota (omit to keep)");
  std::string* expires = fs.String("expires", "", "new expiry: Unix seconds, 'never', or omit to keep");
  if (Error e = frame::parseNoPositional(fs, Words(words.begin() + 1, words.end()))) return e;
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto current = api::AdminGetRedemption(*c, ctx.call(), *id);
  if (!current.ok()) return frame::classifyErr(current.error());
  // The record goes back whole as fetched, with only the edited fields
  // changed: a blank code, status or user would overwrite the stored ones.
  api::Redemption r = *current;
  r.ID = *id;
  if (!name->empty()) r.Name = *name;
  if (*quota >= 0) r.Quota = *quota;
  if (!expires->empty()) {
    auto exp = parseExpires(*expires);
    if (!exp.ok()) return exp.error();
    r.ExpiredTime = *exp;
  }
  if (Error e = api::AdminUpdateRedemption(*c, ctx.call(), r)) return frame::classifyErr(e);
  ctx.out << style::Color(i18n::Tf("admin.redemption.updated", {*id}), style::OK) << "\n";
  return {};
}

Error redemptionStatus(Context& ctx, const Words& words) {
  if (words.size() != 2) return Error::New("usage: tollvane admin redemption status <id> <enable|disable>");
  auto id = parseID(words[0]);
  if (!id.ok()) return id.error();
  std::int64_t status = 0;
  if (words[1] == "enable") status = 1;
  else if (words[1] == "disable") status = 2;
  else return base::errorf("status must be 'enable' or 'disable', got %q", {words[1]});
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  if (Error e = api::AdminSetRedemptionStatus(*c, ctx.call(), *id, status)) return frame::classifyErr(e);
  ctx.out << i18n::Tf("admin.redemption.status_set", {*id, statusLabel(status)}) << "\n";
  return {};
}

Error redemptionDelete(Context& ctx, const Words& words) {
  if (words.empty()) return Error::New("usage: tollvane admin redemption delete <id> [-y]");
  auto id = parseID(words[0]);
  if (!id.ok()) return id.error();
  base::FlagSet fs = frame::flagSet(ctx, "admin redemption delete");
  bool* yes = fs.Bool("y", false, "skip confirmation");
  if (Error e = frame::parseNoPositional(fs, Words(words.begin() + 1, words.end()))) return e;
  auto go = confirmDestructive(ctx, *yes, i18n::Tf("admin.redemption.delete_confirm", {*id}));
  if (!go.ok() || !*go) return go.ok() ? Error() : go.error();
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  if (Error e = api::AdminDeleteRedemption(*c, ctx.call(), *id)) return frame::classifyErr(e);
  ctx.out << style::Color(i18n::Tf("admin.redemption.deleted", {*id}), style::OK) << "\n";
  return {};
}

Error redemptionClearInvalid(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "admin redemption clear-invalid");
  bool* yes = fs.Bool("y", false, "skip confirmation");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  auto go = confirmDestructive(ctx, *yes, i18n::T("admin.redemption.clear_confirm"));
  if (!go.ok() || !*go) return go.ok() ? Error() : go.error();
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto n = api::AdminDeleteInvalidRedemptions(*c, ctx.call());
  if (!n.ok()) return frame::classifyErr(n.error());
  ctx.out << style::Color(i18n::Tf("admin.redemption.cleared", {*n}), style::OK) << "\n";
  return {};
}

}  // namespace

Error adminRedemption(Context& ctx, const Words& words) {
  return dispatchVerbs(ctx, words,
                       "usage: tollvane admin redemption {list|search|show|create|update|status|delete|clear-invalid}",
                       "unknown 'admin redemption' subcommand %q",
                       {{"list", redemptionList},
                        {"search", redemptionSearch},
                        {"show", redemptionShow},
                        {"create", redemptionCreate},
                        {"update", redemptionUpdate},
                        {"status", redemptionStatus},
                        {"delete", redemptionDelete},
                        {"clear-invalid", redemptionClearInvalid}});
}

}  // namespace tollvane::cmd::admin
