/*
 * Converts, checks and serialises the figures that the spend popover shows. snapshotFromArgs only
 * reshapes the arguments and checks no ranges, so its result has to pass validSnapshot before it
 * is used. toJSON writes a snapshot back out for the page. The functions share no changing state.
 */
#include "desktop/src/menu_bar/spend_snapshot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace tollvane::desktop {

namespace {

// Limits a day's spend and the size of the balance; exactly 1e12 still passes.
constexpr double kMaxAmount = 1e12;

// The digit check comes before std::stoi, which would throw on other text.
bool validDate(const std::string& d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (d[i] < '0' || d[i] > '9') return false;
  int year = std::stoi(d.substr(0, 4)), month = std::stoi(d.substr(5, 2)), day = std::stoi(d.substr(8, 2));
  if (month < 1 || month > 12) return false;
  static constexpr std::array<int, 12> lengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000-02-29 passes, 1900-02-29 does not: 1900 divides by 100 but not by 400.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int length = month == 2 && leap ? 29 : lengths[month - 1];
  return day >= 1 && day <= length;
}

bool oneOf(const std::string& v, std::span<const std::string_view> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

}  // namespace

base::ojson MenuBarSpendSnapshot::toJSON() const {
  base::ojson out = base::ojson::object();
  base::ojson list = base::ojson::array();
  for (const auto& d : days) {
    base::ojson day = base::ojson::object();
    day["date"] = d.date;
    day["spendUsd"] = d.spendUsd;
    list.push_back(std::move(day));
  }
  out["days"] = std::move(list);
  out["balanceUsd"] = balanceUsd ? base::ojson(*balanceUsd) : base::ojson(nullptr);
  out["locale"] = locale;
  base::ojson cur = base::ojson::object();
  cur["code"] = currency.code;
  cur["rate"] = currency.rate;
  out["currency"] = std::move(cur);
  return out;
}

MenuBarSpendSnapshot default_menu_bar_snapshot() { return {{}, std::nullopt, "en", {"USD", 1.0}}; }

bool validSnapshot(const MenuBarSpendSnapshot& s) {
  if (s.days.size() > 7) return false;
  for (std::size_t i = 0; i < s.days.size(); ++i) {
    const auto& d = s.days[i];
    if (!validDate(d.date)) return false;
    // Negative zero compares equal to zero and passes.
    if (!std::isfinite(d.spendUsd) || d.spendUsd < 0 || d.spendUsd > kMaxAmount) return false;
    // The strict comparison refuses duplicates too. Comparing text is enough because validDate has
    // fixed the width: "2024-09-30" sorts before "2024-10-01".
    if (i > 0 && !(s.days[i - 1].date < d.date)) return false;
  }
  // Unlike a day's spend, the balance may be negative.
  if (s.balanceUsd && (!std::isfinite(*s.balanceUsd) || std::abs(*s.balanceUsd) > kMaxAmount)) return false;
  if (!oneOf(s.currency.code, kSpendCurrencies)) return false;
  if (!std::isfinite(s.currency.rate) || !(s.currency.rate > 0) || s.currency.rate > 1e6) return false;
  return oneOf(s.locale, kSpendLocales);
}

MenuBarSpendSnapshot snapshotFromArgs(const base::ojson& args) {
  MenuBarSpendSnapshot s;
  for (const auto& d : args.at("days"))
    s.days.push_back({d.at("date").get<std::string>(), d.at("spendUsd").get<double>()});
  // Top-level keys are spelled as the command's parameter names, while nested keys keep the page's
  // spelling, as in "spendUsd".
  if (!args.at("balance_usd").is_null()) s.balanceUsd = args.at("balance_usd").get<double>();
  s.locale = args.at("locale").get<std::string>();
  s.currency = {args.at("currency").at("code").get<std::string>(), args.at("currency").at("rate").get<double>()};
  return s;
}

}  // namespace tollvane::desktop
