// The menu-bar spend snapshot: up to seven days of spend, the balance, and
// the language and currency to show them in, pushed by the main window and
// read by the spend popover.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tollvane::desktop {

struct MenuBarSpendDay {
  std::string date;  // YYYY-MM-DD
  double spendUsd = 0;
};

struct MenuBarCurrency {
  std::string code;
  double rate = 1.0;
};

struct MenuBarSpendSnapshot {
  std::vector<MenuBarSpendDay> days;
  std::optional<double> balanceUsd;
  std::string locale;
  MenuBarCurrency currency;

  // {"days":[{"date","spendUsd"}…],"balanceUsd","locale","currency":{"code","rate"}}
  base::ojson toJSON() const;
};

MenuBarSpendSnapshot default_menu_bar_snapshot();

// The currency codes and the languages a snapshot may name.
inline constexpr std::array<std::string_view, 8> kSpendCurrencies = {"USD", "CNY", "EUR", "JPY",
                                                                     "KRW", "THB", "RUB", "VND"};
inline constexpr std::array<std::string_view, 9> kSpendLocales = {"en", "zh-CN", "ja", "ko", "es",
                                                                  "fr", "th",    "ru", "vi"};

// Whether every constraint of a snapshot holds (day count, calendar dates in
// strictly ascending order, finite amounts within their bounds, a known
// currency with a sane rate, a known language).
bool validSnapshot(const MenuBarSpendSnapshot& s);

// Reads a snapshot from the arguments as the dispatcher read them (days as
// objects, the balance a number or null, the locale, the currency object).
MenuBarSpendSnapshot snapshotFromArgs(const base::ojson& args);

}  // namespace tollvane::desktop
