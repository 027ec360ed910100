// `seller update`, `remove`, `refresh`, `sales` and `eligibility`.
#include <ostream>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/seller/shared.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd::seller {

using frame::clean;

namespace {

// The channel id in first place, before any option, then the options.
base::Result<std::int64_t> channelID(base::FlagSet& fs, const Words& words, const char* usageKey) {
  if (words.empty()) return Error::New(i18n::T(usageKey));
  auto id = frame::positiveInt(words[0]);
  if (!id) return Error::New(i18n::Tf("seller.invalid_channel_id", {words[0]}));
  if (Error e = frame::parseNoPositional(fs, Words(words.begin() + 1, words.end()))) return e;
  return *id;
}

base::Result<api::SellerChannel> findChannel(const Context& ctx, const api::Client& c, std::int64_t id) {
  auto channels = api::ListSellerChannels(c, ctx.call());
  if (!channels.ok()) return classifySellerErr(channels.error());
  for (const auto& ch : *channels) {
    if (ch.ID == id) return ch;
  }
  return Error::New(i18n::Tf("seller.channel_not_found", {id}));
}

// The kinds whose vendor credential the service can renew, by channel type.
std::string oauthKindForChannelType(const std::string& type) {
  const std::string t = base::toLowerASCII(base::trimSpace(type));
  if (t == "codex") return "codex";
  if (t == "claude" || t == "anthropic") return "claude";
  if (t == "gemini") return "gemini";
  return "";
}

}  // namespace

Error sellerUpdate(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "seller update");
  std::string* name = fs.String("name", "", "channel display name");
  std::string* models = fs.String("models", "", "CSV of model ids");
  std::int64_t* status = fs.Int("status", 0, "1=enabled, 2=manually disabled");
  std::string* remark = fs.String("remark", "", "free-form note");
  std::string* testModel = fs.String("test-model", "", "model used by channel health checks");
  std::string* modelMapping = fs.String("model-mapping", "", "JSON model remap");
  std::string* statusCodeMapping = fs.String("status-code-mapping", "", "JSON status-code remap");
  auto id = channelID(fs, words, "seller.usage_update");
  if (!id.ok()) return id.error();
  const char* const names[] = {
      "name", "models", "status", "remark", "test-model", "model-mapping", "status-code-mapping"};
  bool any = false;
  for (const char* n : names) any = any || fs.Visited(n);
  if (!any) return Error::New(i18n::T("seller.update_no_flags"));

  auto s = sellerClient(ctx);
  if (!s.ok()) return s.error();
  auto ch = findChannel(ctx, s->client, *id);
  if (!ch.ok()) return ch.error();
  api::SellerChannelUpdate rec;
  rec.Name = fs.Visited("name") ? *name : ch->Name;
  rec.Models = fs.Visited("models") ? *models : ch->Models;
  rec.Status = fs.Visited("status") ? *status : ch->Status;
  rec.Remark = fs.Visited("remark") ? *remark : ch->Remark;
  rec.TestModel = fs.Visited("test-model") ? *testModel : ch->TestModel;
  rec.ModelMapping = fs.Visited("model-mapping") ? *modelMapping : ch->ModelMapping;
  rec.StatusCodeMap = fs.Visited("status-code-mapping") ? *statusCodeMapping : ch->StatusCodeMap;
  // A field-only edit would send the health checks' status back as if the
  // user had chosen it.
  if (!fs.Visited("status") && ch->Status != 1 && ch->Status != 2)
    return Error::New(
        "channel is auto-disabled by health checks; pass --status 1 to re-enable it or --status 2 to keep it manually "
        "disabled (a field-only edit cannot safely change auto-disabled status)");
  if (Error e = api::UpdateSellerChannel(s->client, ctx.call(), *id, rec)) return classifySellerErr(e);
  ctx.out << i18n::Tf("seller.channel_updated", {*id}) << "\n";
  return {};
}

Error sellerRemove(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "seller remove");
  bool* y = fs.Bool("y", false, "skip confirmation");
  bool* yes = fs.Bool("yes", false, "alias of -y");
  auto id = channelID(fs, words, "seller.usage_remove");
  if (!id.ok()) return id.error();
  auto s = sellerClient(ctx);
  if (!s.ok()) return s.error();
  const bool skip = *y || *yes;
  const std::string refusal = i18n::T("token.revoke_needs_confirm");
  if (!skip) {
    if (!ctx.interactive()) return Error::New(refusal);
    auto ch = findChannel(ctx, s->client, *id);
    const std::string name = ch.ok() ? ch->Name : "(unknown)";
    auto go = frame::confirm(ctx, false, refusal, i18n::Tf("seller.remove_confirm", {*id, clean(name)}));
    if (!go.ok()) return go.error();
    if (!*go) return {};
  }
  if (Error e = api::DeleteSellerChannel(s->client, ctx.call(), *id)) return classifySellerErr(e);
  ctx.out << i18n::Tf("seller.channel_removed", {*id}) << "\n";
  return {};
}

Error sellerRefresh(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "seller refresh");
  std::string* kindFlag = fs.String("kind", "", "OAuth kind: codex / claude / gemini (auto-detect by default)");
  auto id = channelID(fs, words, "seller.usage_refresh");
  if (!id.ok()) return id.error();
  auto s = sellerClient(ctx);
  if (!s.ok()) return s.error();
  // An explicit kind is checked by the client, before any request.
  std::string kind = base::toLowerASCII(*kindFlag);
  if (kind.empty()) {
    auto ch = findChannel(ctx, s->client, *id);
    if (!ch.ok()) return ch.error();
    kind = oauthKindForChannelType(ch->KindSlug);
    if (kind.empty()) return Error::New(i18n::Tf("seller.oauth_only_refresh", {*id, channelTypeLabel(ch->KindSlug)}));
  }
  auto r = api::RefreshChannelCredential(s->client, ctx.call(), *id, kind);
  if (!r.ok()) return classifySellerErr(r.error());
  ctx.out << i18n::Tf("seller.refresh_done", {r->ChannelID, clean(r->ChannelType)}) << "\n";
  if (!r->Email.empty()) ctx.out << i18n::Tf("seller.refresh_account_label", {clean(r->Email)}) << "\n";
  if (!r->ExpiresAt.empty()) ctx.out << i18n::Tf("seller.refresh_expires_label", {clean(r->ExpiresAt)}) << "\n";
  if (!r->LastRefresh.empty())
    ctx.out << i18n::Tf("seller.refresh_last_refresh_label", {clean(r->LastRefresh)}) << "\n";
  return {};
}

Error sellerSales(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "seller sales");
  std::int64_t* page = fs.Int("page", 0, "1-based page index");
  std::int64_t* limit = fs.Int("limit", 20, "page size (max 200)");
  // Words after the options are ignored.
  if (Error e = fs.Parse(words)) return e;
  auto s = sellerClient(ctx);
  if (!s.ok()) return s.error();
  auto sales = api::GetSellerSales(s->client, ctx.call(), *page, *limit);
  if (!sales.ok()) return classifySellerErr(sales.error());
  if (sales->Items.empty()) {
    ctx.out << i18n::T("seller.no_sales") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("common.rows_of_total", {sales->Items.size(), sales->Total}) << "\n";
  std::int64_t charge = 0, take = 0;
  for (const auto& r : sales->Items) {
    ctx.out << base::goSprintf("  %s  %-30s  in=%-5d  out=%-5d  charge=%-6d  take=%-6d  buyer=%s",
                               {frame::dateTime(r.CreatedAt), clean(r.ModelName), r.PromptTokens, r.CompletionTokens,
                                r.BuyerCharge, r.SellerTake, clean(r.BuyerAnon)})
            << "\n";
    charge += r.BuyerCharge;
    take += r.SellerTake;
  }
  ctx.out << i18n::Tf("seller.sales_page_total", {charge, take}) << "\n";
  return {};
}

Error sellerEligibility(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "seller eligibility");
  // Words after the options are ignored.
  if (Error e = fs.Parse(words)) return e;
  auto s = sellerClient(ctx);
  if (!s.ok()) return s.error();
  auto e = api::GetSellerEligibility(s->client, ctx.call());
  if (!e.ok()) return classifySellerErr(e.error());
  ctx.out << i18n::T(e->Eligible ? "seller.eligible_yes" : "seller.eligible_no") << "\n"
          << i18n::T("seller.gates_header") << "\n"
          << i18n::Tf("seller.gate_marketplace_enabled", {e->MarketplaceEnabled}) << "\n"
          << i18n::Tf("seller.gate_account_active", {e->AccountActive}) << "\n"
          << i18n::Tf("seller.gate_email_verified", {e->EmailVerified}) << "\n"
          << i18n::Tf("seller.gate_account_age_ok", {e->AccountAgeOK, e->MinAgeDays}) << "\n"
          << i18n::Tf("seller.gate_has_consume_log", {e->HasConsumeLog}) << "\n"
          << i18n::Tf("seller.gate_under_cap", {e->UnderCap, e->ChannelCount, e->ChannelCap}) << "\n";
  return {};
}

}  // namespace tollvane::cmd::seller
