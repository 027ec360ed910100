// `seller list`, `seller withdraw` and `seller add-key`.
#include <ostream>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/seller/seller.h"
#include "cli/cmd/seller/shared.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/sellertype/sellertype.h"
#include "sdk/api/account.h"

namespace tollvane::cmd::seller {

using frame::clean;

Error sellerList(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "seller list");
  // Words after the options are ignored.
  if (Error e = fs.Parse(words)) return e;
  auto s = sellerClient(ctx);
  if (!s.ok()) return s.error();
  auto channels = api::ListSellerChannels(s->client, ctx.call());
  if (!channels.ok()) return classifySellerErr(channels.error());
  if (channels->empty()) {
    ctx.out << i18n::T("seller.no_channels") << "\n" << i18n::T("seller.setup_hint") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("seller.list_count", {channels->size()}) << "\n";
  for (const auto& ch : *channels) {
    ctx.out << base::goSprintf("  [#%d] %s — type=%s status=%s\n",
                               {ch.ID, clean(ch.Name), channelTypeLabel(ch.KindSlug), sellertype::StatusLabel(ch.Status)});
    if (!ch.Models.empty()) ctx.out << "        models: " << clean(ch.Models) << "\n";
  }
  return {};
}

Error sellerWithdraw(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "seller withdraw");
  std::int64_t* quota = fs.Int("quota", 0, "amount to transfer in DB units (omit for the full pending balance)");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  // An explicit 0 is refused; leaving the option out means the whole balance.
  const bool given = fs.Visited("quota");
  if (given && *quota <= 0)
    return base::errorf("--quota must be a positive amount (got %d); omit --quota to withdraw the full pending balance",
                        {*quota});
  auto s = sellerClient(ctx);
  if (!s.ok()) return s.error();
  std::int64_t amount = *quota;
  if (!given) {
    auto self = api::GetSelf(s->client, ctx.call());
    if (!self.ok()) return classifySellerErr(self.error());
    amount = self->SellerQuota;
    if (amount <= 0) {
      ctx.out << i18n::T("seller.withdraw_nothing") << "\n";
      return {};
    }
  }
  if (Error e = api::TransferSellerQuota(s->client, ctx.call(), amount)) return classifySellerErr(e);
  auto status = api::GetStatus(s->client, ctx.call());
  if (status.ok() && status->QuotaPerUnit > 0)
    ctx.out << i18n::Tf("seller.withdraw_done", {static_cast<double>(amount) / status->QuotaPerUnit});
  else ctx.out << i18n::Tf("seller.withdraw_done_no_usd", {amount});
  ctx.out << i18n::Tf("seller.withdraw_check_url", {dashboardOrigin(*s)});
  return {};
}

namespace {

struct addKeyArgs {
  std::string Type;
  std::string Name;
  std::vector<std::string> Keys;
  std::vector<std::string> Remarks;
  std::string Models;
  std::string Remark;
};

base::Result<addKeyArgs> parseAddKeyArgs(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "seller add-key");
  std::string* type = fs.String(
      "type", "", "upstream channel type alias (openai / claude / gemini / codex / vertex / aws / xai / deepseek)");
  std::string* name = fs.String("name", "", "channel display name (free-form)");
  std::vector<std::string>* keys = fs.Strings(
      "key",
      "upstream API key, or a Vertex ADC JSON / AWS region|ak|sk blob. Repeat to make a multi-key backup pool "
      "(--key sk-a --key sk-b)");
  std::vector<std::string>* remarks = fs.Strings(
      "key-remark",
      "per-key label, repeatable, aligned by position with --key (1st --key-remark labels the 1st --key). For the "
      "channel-wide note use --remark instead.");
  std::string* models =
      fs.String("models", "", "comma-separated models this channel serves (empty rejected — pick at least one)");
  std::string* remark = fs.String(
      "remark", "", "channel-level note (one per channel, free-form). For per-key labels use --key-remark instead.");
  if (Error e = frame::parseNoPositional(fs, words)) return e;

  // Values are not trimmed: blanks count as given, and so does an empty --key.
  std::vector<std::string> missing;
  if (type->empty()) missing.push_back("--type");
  if (name->empty()) missing.push_back("--name");
  if (keys->empty()) missing.push_back("--key");
  if (models->empty()) missing.push_back("--models");
  if (!missing.empty()) return Error::New(i18n::Tf("seller.oauth_missing_flags", {base::join(missing, ", ")}));
  if (remarks->size() > keys->size())
    return base::errorf("got %d --key-remark but only %d --key — each --key-remark labels one --key by position",
                        {remarks->size(), keys->size()});
  for (std::size_t i = 1; i < keys->size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if ((*keys)[i] == (*keys)[j])
        return Error::New(
            "duplicate --key value — each credential must be distinct (the same key listed twice is a typo, not a "
            "backup)");
    }
  }
  return addKeyArgs{*type, *name, *keys, *remarks, *models, *remark};
}

}  // namespace

Error sellerAddKey(Context& ctx, const Words& words) {
  auto a = parseAddKeyArgs(ctx, words);
  if (!a.ok()) return a.error();
  auto kind = resolveSellerType(a->Type);
  if (!kind.ok()) return kind.error();
  auto s = sellerClient(ctx);
  if (!s.ok()) return s.error();
  // A failed gate query is not reported: the service decides on the create.
  if (auto e = api::GetSellerEligibility(s->client, ctx.call()); e.ok() && !e->Eligible)
    return notEligible(ctx, *s, *e);
  api::SellerChannelCreate rec;
  rec.Name = a->Name;
  rec.KindSlug = *kind;
  rec.Keys = a->Keys;
  rec.KeyRemarks = a->Remarks;
  rec.Models = a->Models;
  rec.Remark = a->Remark;
  auto id = api::CreateSellerChannel(s->client, ctx.call(), rec);
  if (!id.ok()) return classifySellerErr(id.error());
  const std::string pool = a->Keys.size() >= 2 ? i18n::Tf("seller.key_backup_pool", {a->Keys.size()}) : "";
  ctx.out << i18n::Tf("seller.mounted_with_pool", {*id, a->Name, channelTypeLabel(*kind), pool})
          << i18n::T("seller.mounted_status_hint") << "\n";
  return {};
}

}  // namespace tollvane::cmd::seller
