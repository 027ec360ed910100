#include "cli/cmd/admin/output.h"

#include <algorithm>
#include <ostream>

#include "base/gofmt.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/cliprompt/tui.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"
#include "sdk/api/account.h"

namespace tollvane::cmd::admin {

std::string faint(std::string_view s) {
  if (!style::ColorEnabled()) return std::string(s);
  return "\x1b[2m" + std::string(s) + "\x1b[0m";
}

std::size_t textWidth(std::string_view s) {
  const std::string plain = cliprompt::tui::stripAnsi(s);
  std::size_t widest = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = plain.find('\n', start);
    const std::string_view line = std::string_view(plain).substr(start, end == std::string::npos ? end : end - start);
    widest = std::max(widest, base::displayWidth(line));
    if (end == std::string::npos) return widest;
    start = end + 1;
  }
}

std::string padName(std::string_view s, std::size_t width) {
  std::string out(s);
  const std::size_t w = textWidth(s);
  if (w < width) out.append(width - w, ' ');
  return out;
}

std::string padLeft(std::string_view s, std::size_t width) {
  const std::size_t w = textWidth(s);
  return (w < width ? std::string(width - w, ' ') : std::string()) + std::string(s);
}

namespace {

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

void printTable(app::Context& ctx, const std::vector<tcol>& cols, const std::vector<std::vector<std::string>>& rows,
                const std::vector<std::string>* suffixes) {
  std::vector<std::size_t> widths;
  for (const tcol& c : cols) widths.push_back(textWidth(c.header));
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size() && i < cols.size(); ++i) widths[i] = std::max(widths[i], textWidth(row[i]));

  const auto line = [&](const std::vector<std::string>& cells, bool header, const std::string& suffix) {
    std::string out = "  ";
    for (std::size_t i = 0; i < cells.size() && i < cols.size(); ++i) {
      if (i > 0) out += "  ";
      // Widths come from the plain header, so faint codes do not disturb them.
      std::string cell = cols[i].right ? padLeft(cells[i], widths[i]) : padName(cells[i], widths[i]);
      out += header ? faint(cell) : cell;
    }
    if (!suffix.empty()) out += "  " + suffix;
    ctx.out << trimRight(std::move(out)) << "\n";
  };

  std::vector<std::string> headers;
  for (const tcol& c : cols) headers.push_back(c.header);
  line(headers, true, "");
  for (std::size_t r = 0; r < rows.size(); ++r) line(rows[r], false, suffixes ? suffixes->at(r) : std::string());
}

std::string roleLabel(std::int64_t role) {
  switch (role) {
    case 0: return style::Color(i18n::T("admin.role.guest"), style::Dim);
    case 1: return i18n::T("admin.role.common");
    case 10: return style::Color(i18n::T("admin.role.admin"), style::Warn);
    case 100: return style::Color(i18n::T("admin.role.root"), style::Fail);
    default: return base::goSprintf("role=%d", {role});
  }
}

std::string userStatusLabel(std::int64_t status) {
  switch (status) {
    case 1: return style::Color(i18n::T("admin.user.status_enabled"), style::OK);
    case 2: return style::Color(i18n::T("admin.user.status_disabled"), style::Fail);
    default: return base::goSprintf("status=%d", {status});
  }
}

void printUserRows(app::Context& ctx, const std::vector<api::AdminUserRow>& rows, bool withQuota, double quotaPerUnit) {
  std::vector<tcol> cols = {{"ID", true},
                            {i18n::T("admin.user.f_username"), false},
                            {i18n::T("admin.user.f_role"), false},
                            {i18n::T("admin.user.f_status"), false}};
  if (withQuota) {
    cols.push_back({i18n::T("admin.user.f_quota"), true});
    cols.push_back({i18n::T("admin.user.used"), true});
  }
  cols.push_back({i18n::T("admin.user.f_group"), false});

  std::vector<std::vector<std::string>> cells;
  std::vector<std::string> emails;
  for (const api::AdminUserRow& u : rows) {
    std::vector<std::string> row = {"#" + std::to_string(u.ID), frame::clean(u.Username), roleLabel(u.Role),
                                    userStatusLabel(u.Status)};
    if (withQuota) {
      row.push_back(fmtQuota(u.Quota, quotaPerUnit));
      row.push_back(fmtQuota(u.UsedQuota, quotaPerUnit));
    }
    row.push_back(frame::clean(u.Group));
    cells.push_back(std::move(row));
    emails.push_back(frame::clean(u.Email));
  }
  printTable(ctx, cols, cells, &emails);
}

void printDetail(app::Context& ctx, std::string_view titleKey, std::int64_t id, const std::vector<detailRow>& rows) {
  std::size_t labelWidth = 0;
  for (const detailRow& r : rows) labelWidth = std::max(labelWidth, textWidth(r.label));
  ctx.out << base::goSprintf("%s #%d", {style::Bold(i18n::T(titleKey)), id}) << "\n";
  for (const detailRow& r : rows)
    ctx.out << "  " << faint(padName(r.label + ":", labelWidth + 1)) << "  " << r.val << "\n";
}

void printUserDetail(app::Context& ctx, const api::AdminUserRow& u, double quotaPerUnit) {
  std::vector<detailRow> rows;
  const auto add = [&rows](std::string_view key, const std::string& value) {
    const std::string v = frame::clean(value);
    if (!v.empty()) rows.push_back({i18n::T(key), v});
  };
  add("admin.user.f_username", u.Username);
  add("admin.user.f_email", u.Email);
  rows.push_back({i18n::T("admin.user.f_role"), roleLabel(u.Role)});
  rows.push_back({i18n::T("admin.user.f_status"), userStatusLabel(u.Status)});
  add("admin.user.f_group", u.Group);
  rows.push_back({i18n::T("admin.user.f_quota"), quotaUsed(u.Quota, u.UsedQuota, quotaPerUnit)});
  add("admin.user.f_display", u.DisplayName);
  printDetail(ctx, "admin.user.detail_title", u.ID, rows);
}

double quotaPerUnit(const app::Context& ctx, const api::Client& c) {
  auto status = api::GetStatus(c, ctx.call());
  if (!status.ok() || !(status->QuotaPerUnit > 0)) return 0;
  return status->QuotaPerUnit;
}

std::string commaInt(std::int64_t n) {
  std::string digits = std::to_string(n);
  std::string sign;
  if (!digits.empty() && digits[0] == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return sign + out;
}

std::string fmtQuota(std::int64_t quota, double quotaPerUnit) {
  if (quotaPerUnit > 0) return frame::money(quota, quotaPerUnit);
  return commaInt(quota);
}

std::string quotaUsed(std::int64_t remaining, std::int64_t used, double quotaPerUnit) {
  return base::goSprintf("%s %s %s",
                         {fmtQuota(remaining, quotaPerUnit), i18n::T("admin.user.used"), fmtQuota(used, quotaPerUnit)});
}

std::string okText(std::string_view key) { return style::Color(i18n::T(key), style::OK); }
std::string mutedText(std::string_view key) { return style::Color(i18n::T(key), style::Dim); }

std::string boolState(std::string_view value) {
  if (value == "true") return style::Color(value, style::OK);
  if (value == "false") return style::Color(value, style::Dim);
  return faint(value);
}

}  // namespace tollvane::cmd::admin
