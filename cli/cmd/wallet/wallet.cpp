/*
 * Serves the `wallet` subcommands: two that print what the service knows about top-ups and one
 * that redeems a key for quota. `Run` gives `frame::dispatch` a table of names and handlers, and
 * each handler parses its words before it makes a request. Service errors go through
 * `classifyErr`, and text received from the service goes through `clean` before it reaches the
 * terminal.
 */
#include "cli/cmd/wallet/wallet.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"
#include "sdk/api/wallet.h"

namespace tollvane::cmd::wallet {

using app::Context;
using app::Words;
using base::Error;
using frame::classifyErr;
using frame::clean;

namespace {

Error history(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "wallet history");
  std::int64_t* limit = fs.Int("limit", 20, "page size");
  std::int64_t* page = fs.Int("page", 0, "1-based page index");
  std::string* keyword = fs.String("keyword", "", "substring filter (trade no / notes)");
  auto client = frame::parsedClient(ctx, fs, words);
  if (!client.ok()) return client.error();
  auto topups = api::ListUserTopups(*client, ctx.call(), *page, *limit, *keyword);
  if (!topups.ok()) return classifyErr(topups.error());
  // This looks at the returned page alone, so a page past the end also prints the message, even
  // when Total is above zero.
  if (topups->Items.empty()) {
    ctx.out << i18n::T("wallet.no_topups") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("log.label.rows_window", {topups->Items.size(), topups->Total}) << "\n";
  for (const auto& t : topups->Items) {
    std::string method = t.PaymentMethod;
    // The provider is added only when it says something new: "card" with provider "acme" prints
    // card/acme, while an empty or equal provider prints just card.
    if (!t.PaymentProvider.empty() && t.PaymentProvider != t.PaymentMethod)
      method = t.PaymentMethod + "/" + t.PaymentProvider;
    ctx.out << base::goSprintf("  %s  [#%d]  %s  amount=%d  money=%s  status=%s  trade=%s\n",
                               {frame::dateTime(t.CreateTime), t.ID, clean(method), t.Amount,
                                style::Bold(base::goSprintf("%.2f", {t.Money})), clean(t.Status), clean(t.TradeNo)});
  }
  return {};
}

// A missing key gives an empty string, not an error, so a payment method without min_topup is
// listed with "min=" and nothing after it.
std::string field(const std::map<std::string, std::string>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? "" : clean(it->second);
}

Error info(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "wallet info");
  auto client = frame::parsedClient(ctx, fs, words);
  if (!client.ok()) return client.error();
  auto in = api::GetTopupInfo(*client, ctx.call());
  if (!in.ok()) return classifyErr(in.error());
  ctx.out << i18n::T("wallet.label.payment_methods") << "\n";
  if (in->PayMethods.empty()) ctx.out << "  " << i18n::T("wallet.label.none_enabled") << "\n";
  for (const auto& m : in->PayMethods)
    ctx.out << base::goSprintf("  - %s (type=%s, min=%s)\n",
                               {field(m, "name"), field(m, "type"), field(m, "min_topup")});
  ctx.out << "\n" << i18n::T("wallet.label.feature_flags") << "\n";
  ctx.out << base::goSprintf("  rodiz:        %v (min=%d)\n", {in->EnableRodizTopup, in->RodizMinTopup});
  if (in->MinTopup > 0) ctx.out << "\n" << i18n::Tf("wallet.label.min_topup", {in->MinTopup}) << "\n";
  if (!in->AmountOptions.empty()) {
    std::vector<std::string> amounts;
    // Two decimals are fixed here, so 10 is shown as 10.00 and the suggestions look like the money
    // column of the history.
    for (double a : in->AmountOptions) amounts.push_back(base::goSprintf("%.2f", {a}));
    ctx.out << "\n" << i18n::Tf("wallet.label.suggested", {base::join(amounts, ", ")}) << "\n";
  }
  if (!in->Discount.empty()) {
    // Thresholds arrive as text, and as text "100" sorts before "50". Each line is therefore
    // paired with its numeric value, which is used for sorting only; the printed line keeps the
    // text as received.
    std::vector<std::pair<double, std::string>> tiers;
    for (const auto& [threshold, mult] : in->Discount) {
      char* end = nullptr;
      double v = std::strtod(threshold.c_str(), &end);
      // The number must take up the whole key. An empty key or one like "50x" counts as 0, so it
      // sorts ahead of the positive thresholds but is still shown.
      if (threshold.empty() || end != threshold.c_str() + threshold.size()) v = 0;
      tiers.push_back({v, base::goSprintf("  ≥%s → ×%g", {clean(threshold), mult})});
    }
    // Stable, so tiers with equal values, such as several that counted as 0, keep the order in
    // which they were read.
    std::stable_sort(tiers.begin(), tiers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ctx.out << "\n" << i18n::T("wallet.label.discount_tiers") << "\n";
    for (const auto& t : tiers) ctx.out << t.second << "\n";
  }
  if (!in->TopupLink.empty()) ctx.out << "\nDashboard top-up: " << clean(in->TopupLink) << "\n";
  ctx.out << "\nFor card / e-wallet payments use 'tollvane wallet topup' (browser flow).\n";
  return {};
}

// "Redeemed: +N quota credited." with the number in bold.
std::string styledRedeemed(std::int64_t units) { return style::Emph(i18n::Tf("wallet.redeemed", {units})); }

Error redeem(Context& ctx, const Words& words) {
  // Help is tested before the word is taken as a key, so asking for help sends no request.
  if (!words.empty() && app::isHelpWord(words[0])) {
    ctx.out << i18n::T("wallet.usage_redeem") << "\n";
    return {};
  }
  const std::string usage = i18n::T("wallet.usage_redeem");
  if (words.empty()) return Error::New(usage);
  std::string key = words[0];
  if (key == "-") {
    // The key from standard input stays out of the process's argument list.
    auto line = frame::readInputLine(ctx);
    if (!line.ok()) return base::errorf("%s: %w", {usage, line.error()});
    key = base::trimSpace(line->text);
    // End of input or a blank line ends with the usage text, so an empty key is not sent to the
    // service.
    if (line->eof || key.empty()) return Error::New(usage);
  }
  base::FlagSet fs = frame::flagSet(ctx, "wallet redeem");
  // The first word is the key, so flags are parsed from the second word on. A stray extra word
  // fails here, before the key is sent.
  if (Error e = frame::parseNoPositional(fs, Words(words.begin() + 1, words.end()))) return e;
  auto client = frame::newClient(ctx);
  if (!client.ok()) return client.error();
  // This is the step that uses the key, so it comes after all checks of the words and the making
  // of the client.
  auto units = api::Redeem(*client, ctx.call(), key);
  if (!units.ok()) return classifyErr(units.error());
  ctx.out << styledRedeemed(*units) << "\n";
  return {};
}

}  // namespace

Error Run(Context& ctx, const Words& words) {
  frame::Package pkg{.word = "wallet", .path = "tollvane wallet", .usageKey = "wallet.usage"};
  // The names here are what the user types after `wallet`. Handlers share one signature, so a new
  // subcommand needs a function of that form and an entry in this table.
  pkg.subs = {{"info", info}, {"history", history}, {"redeem", redeem}};
  return frame::dispatch(ctx, words, pkg);
}

}  // namespace tollvane::cmd::wallet
