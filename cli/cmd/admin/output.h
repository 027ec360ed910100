// How the operator commands print: aligned plain-text tables and labelled
// detail blocks (widths by display width, so colour codes and wide characters
// line up), quota amounts as dollars when the service tells the rate, and
// the coloured labels of roles, user states and truth values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app/context.h"
#include "sdk/api/admin_users.h"
#include "sdk/api/client.h"

namespace tollvane::cmd::admin {

struct tcol {
  std::string header;
  bool right = false;
};

struct detailRow {
  std::string label;
  std::string val;
};

// Two blanks of indent, two between columns, headers faint, trailing blanks
// cut; a non-empty suffix follows the last column after two blanks.
void printTable(app::Context& ctx, const std::vector<tcol>& cols, const std::vector<std::vector<std::string>>& rows,
                const std::vector<std::string>* suffixes = nullptr);
void printUserRows(app::Context& ctx, const std::vector<api::AdminUserRow>& rows, bool withQuota, double quotaPerUnit);
// "<title> #<id>" in bold, then each row as "  <label:>  <value>".
void printDetail(app::Context& ctx, std::string_view titleKey, std::int64_t id, const std::vector<detailRow>& rows);
void printUserDetail(app::Context& ctx, const api::AdminUserRow& u, double quotaPerUnit);

std::string roleLabel(std::int64_t role);
std::string userStatusLabel(std::int64_t status);

// The service's quota units per dollar; 0 when it cannot be had.
double quotaPerUnit(const app::Context& ctx, const api::Client& c);
std::string fmtQuota(std::int64_t quota, double quotaPerUnit);
std::string quotaUsed(std::int64_t remaining, std::int64_t used, double quotaPerUnit);
std::string commaInt(std::int64_t n);

std::string okText(std::string_view key);
std::string mutedText(std::string_view key);
// "true" green, "false" dim, anything else faint.
std::string boolState(std::string_view value);

std::string faint(std::string_view s);

// Columns of the widest line, escape sequences counting nothing.
std::size_t textWidth(std::string_view s);
std::string padName(std::string_view s, std::size_t width);
std::string padLeft(std::string_view s, std::size_t width);

}  // namespace tollvane::cmd::admin
