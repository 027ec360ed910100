#include "cli/cmd/seller/seller.h"

#include <ostream>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/seller/setup.h"
#include "cli/cmd/seller/shared.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/sellertype/sellertype.h"
#include "sdk/api/account.h"

namespace tollvane::cmd::seller {

namespace {

// The same in every language: it is the command's reference card.
constexpr const char* kUsage =
    "tollvane seller — channel-marketplace seller commands\n"
    "\n"
    "USAGE\n"
    "  tollvane seller <subcommand> [flags]\n"
    "\n"
    "SUBCOMMANDS\n"
    "  list                                                                   List the channels you've mounted\n"
    "  withdraw [--quota <int>]                                               Transfer pending seller earnings to "
    "main balance\n"
    "                                                                         (the full pending balance when --quota "
    "is omitted)\n"
    "  add-key  --type <T> --name <N> --key <K> --models <M> [--remark <R>]   Mount a channel with a plain API key\n"
    "  add-oauth codex --name <N> --models <M> [--no-browser]                 Mount a channel by linking a Codex / "
    "ChatGPT account\n"
    "                                                                         (device authorization: open a URL, "
    "enter a code)\n"
    "  setup                                                                  Interactive add-channel wizard (API key "
    "or OAuth)\n"
    "  update <id> [flags]                                                    Edit a channel's name, models, status "
    "or remark\n"
    "  remove <id> [-y]                                                       Delete a channel (asks unless -y)\n"
    "  refresh <id>                                                           Renew the OAuth credential of a codex / "
    "claude / gemini channel\n"
    "  sales [--page P] [--limit N]                                           Recent buyer charges on your channels "
    "(anonymised)\n"
    "  eligibility                                                            Why you can or cannot mount more "
    "channels\n"
    "  help                                                                   Show this help";

}  // namespace

Error Run(Context& ctx, const Words& words) {
  frame::Package pkg{.word = "seller", .path = "tollvane seller", .usageKey = "", .usageText = kUsage};
  pkg.subs = {{"list", sellerList},          {"withdraw", sellerWithdraw},
              {"add-key", sellerAddKey},     {"setup", sellerSetup},
              {"add-oauth", sellerAddOAuth}, {"update", sellerUpdate},
              {"remove", sellerRemove},      {"refresh", sellerRefresh},
              {"sales", sellerSales},        {"eligibility", sellerEligibility}};
  return frame::dispatch(ctx, words, pkg);
}

base::Result<frame::Session> sellerClient(Context& ctx) { return frame::newSession(ctx); }

Error classifySellerErr(const Error& err) {
  if (base::as<api::EnvelopeError>(err)) return frame::sessionExpired();
  return frame::classifyErr(err);
}

std::vector<std::string> sellerTypeChoices() { return sellertype::Choices(); }

base::Result<std::string> resolveSellerType(const std::string& alias) {
  auto [kind, found] = sellertype::Resolve(alias);
  if (found) return kind;
  return Error::New(i18n::Tf("seller.unknown_channel_type",
                             {base::toLowerASCII(base::trimSpace(alias)), base::join(sellerTypeChoices(), ", ")}));
}

std::string channelTypeLabel(const std::string& kindSlug) { return sellertype::Label(kindSlug); }

namespace {

std::string checkmark(bool ok) { return ok ? "[x]" : "[ ]"; }

}  // namespace

void renderEligibility(Context& ctx, const api::SellerEligibility& e) {
  ctx.out << i18n::T("seller.eligibility_header") << "\n"
          << i18n::Tf("seller.eligibility_marketplace_enabled", {checkmark(e.MarketplaceEnabled)}) << "\n"
          << i18n::Tf("seller.eligibility_account_active", {checkmark(e.AccountActive)}) << "\n"
          << i18n::Tf("seller.eligibility_email_verified", {checkmark(e.EmailVerified)}) << "\n"
          << i18n::Tf("seller.eligibility_account_age", {checkmark(e.AccountAgeOK), e.MinAgeDays}) << "\n"
          << i18n::Tf("seller.eligibility_has_consume_log", {checkmark(e.HasConsumeLog)}) << "\n"
          << i18n::Tf("seller.eligibility_under_cap", {checkmark(e.UnderCap), e.ChannelCount, e.ChannelCap}) << "\n";
}

std::string dashboardOrigin(const frame::Session& s) { return api::WebOriginFromBase(s.creds.APIBase); }

Error notEligible(Context& ctx, const frame::Session& s, const api::SellerEligibility& e) {
  renderEligibility(ctx, e);
  ctx.out << "\n"
          << i18n::T("seller.eligibility_check_failed") << "\n"
          << i18n::Tf("seller.dashboard_url_line", {dashboardOrigin(s)}) << "\n";
  return Error::New(i18n::T("seller.not_eligible_error"));
}

}  // namespace tollvane::cmd::seller
