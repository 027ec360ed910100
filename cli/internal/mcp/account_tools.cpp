// The account and seller tools: balance, top-up address, seller channels,
// earnings transfer, mount gates, key-based mounting and account linking.
#include <set>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/mcp/tools.h"
#include "cli/internal/sellertype/sellertype.h"
#include "sdk/api/account.h"
#include "sdk/api/seller.h"

namespace tollvane::mcp {

namespace {

using base::goSprintf;
using cliout::Sanitize;

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? std::string(sep) : "") + items[i];
  return out;
}

std::string dollars(std::int64_t quota, double perUnit) {
  return goSprintf("$%.2f", {static_cast<double>(quota) / perUnit});
}

std::string eligibilityChecklist(const api::SellerEligibility& e) {
  const auto box = [](bool ok) { return std::string(ok ? "[x]" : "[ ]"); };
  return goSprintf("  %s marketplace open\n", {box(e.MarketplaceEnabled)}) +
         goSprintf("  %s account active\n", {box(e.AccountActive)}) +
         goSprintf("  %s email verified\n", {box(e.EmailVerified)}) +
         goSprintf("  %s account age ≥ %d day(s)\n", {box(e.AccountAgeOK), e.MinAgeDays}) +
         goSprintf("  %s has prior API usage\n", {box(e.HasConsumeLog)}) +
         goSprintf("  %s under channel cap (%d/%d)\n", {box(e.UnderCap), e.ChannelCount, e.ChannelCap});
}

struct AddKeyArgs {
  std::string name, type, models, remark;
  std::vector<std::string> keys, keyRemarks;
};

base::Error validateAddKeyArgs(const AddKeyArgs& a) {
  std::vector<std::string> missing;
  if (base::trimSpace(a.name).empty()) missing.push_back("name");
  if (base::trimSpace(a.type).empty()) missing.push_back("type");
  if (a.keys.empty()) missing.push_back("keys");
  if (base::trimSpace(a.models).empty()) missing.push_back("models");
  if (!missing.empty()) return base::errorf("missing required argument(s): %s", {joined(missing, ", ")});
  for (std::size_t i = 0; i < a.keys.size(); ++i)
    if (base::trimSpace(a.keys[i]).empty())
      return base::errorf("keys[%d] is empty — every key entry must be a non-blank API key", {i});
  if (a.keyRemarks.size() > a.keys.size())
    return base::errorf(
        "key_remarks has %d entries but keys has %d — remarks are index-aligned with keys and may not exceed them",
        {a.keyRemarks.size(), a.keys.size()});
  if (a.keys.size() > 1) {
    std::set<std::string> seen;
    for (const auto& k : a.keys)
      if (!seen.insert(k).second)
        return base::Error::New(
            "duplicate key — each credential must be distinct (the same key twice is a typo, not a backup)");
  }
  return {};
}

// Both texts trimmed and present, for the two linking starts.
base::Result<std::pair<std::string, std::string>> nameAndModels(const ojson& raw) {
  auto args = Args::decode(raw);
  if (!args.ok()) return args.error();
  std::string name, models;
  if (base::Error e = args->text("name", name)) return e;
  if (base::Error e = args->text("models", models)) return e;
  name = base::trimSpace(name);
  models = base::trimSpace(models);
  if (name.empty() || models.empty()) return base::Error::New("both `name` and `models` are required");
  return std::make_pair(name, models);
}

}  // namespace

base::Result<std::string> handleStatus(const Session& session, const base::Context& ctx, const ojson&) {
  auto creds = session.loadCreds();
  if (!creds.ok()) return creds.error();
  const api::Client c = session.client(*creds);
  auto status = api::GetStatus(c, ctx);
  if (!status.ok()) return classifyAPIErr(status.error());
  auto self = api::GetSelf(c, ctx);
  if (!self.ok()) return classifyAPIErr(self.error());
  const double perUnit = status->QuotaPerUnit > 0 ? status->QuotaPerUnit : 1;
  std::string out = self->Email.empty()
                        ? goSprintf("Account: %s\n", {Sanitize(self->Username)})
                        : goSprintf("Account: %s (%s)\n", {Sanitize(self->Username), Sanitize(self->Email)});
  out += goSprintf("Quota:    %s remaining   %s used\n",
                   {dollars(self->Quota, perUnit), dollars(self->UsedQuota, perUnit)});
  out += goSprintf("Requests: %d\n", {self->RequestCount});
  out += goSprintf("Top-up:   %s/wallet", {dashboard(*creds)});
  return out;
}

base::Result<std::string> handleTopup(const Session& session, const base::Context&, const ojson&) {
  auto creds = session.loadCreds();
  if (!creds.ok()) return creds.error();
  return goSprintf("Open in browser to top up: %s/wallet", {dashboard(*creds)});
}

base::Result<std::string> handleSellerList(const Session& session, const base::Context& ctx, const ojson&) {
  auto creds = session.loadCreds();
  if (!creds.ok()) return creds.error();
  auto channels = api::ListSellerChannels(session.client(*creds), ctx);
  if (!channels.ok()) return classifyAPIErr(channels.error());
  if (channels->empty())
    return "No seller channels mounted. Visit " + dashboard(*creds) + "/seller/channels to add one.";
  std::string out = goSprintf("%d seller channel(s):\n", {channels->size()});
  for (const auto& ch : *channels) {
    out += goSprintf(
        "  [#%d] %s — type=%s status=%s\n",
        {ch.ID, Sanitize(ch.Name), Sanitize(sellertype::Label(ch.KindSlug)), sellertype::StatusLabel(ch.Status)});
    if (!ch.Models.empty()) out += goSprintf("        models: %s\n", {Sanitize(ch.Models)});
  }
  return trimTrailingNewlines(out);
}

base::Result<std::string> handleSellerWithdraw(const Session& session, const base::Context& ctx, const ojson& raw) {
  auto creds = session.loadCreds();
  if (!creds.ok()) return creds.error();
  auto args = Args::decode(raw);
  if (!args.ok()) return args.error();
  std::string confirm;
  std::optional<std::int64_t> quota;
  if (base::Error e = args->text("confirm", confirm)) return e;
  if (base::Error e = args->integer("quota", quota)) return e;
  if (confirm != "yes")
    return base::errorf(
        "tollvane_seller_withdraw requires confirm: %q. This is a money-moving tool — surface the transfer to the "
        "user before retrying with the confirm field set.",
        {"yes"});
  const api::Client c = session.client(*creds);
  std::int64_t amount = 0;
  if (quota) {
    if (*quota <= 0) return std::string("Nothing to withdraw — quota must be a positive integer.");
    amount = *quota;
  } else {
    auto self = api::GetSelf(c, ctx);
    if (!self.ok()) return classifyAPIErr(self.error());
    if (self->SellerQuota <= 0) return std::string("Nothing to withdraw — your seller balance is $0.");
    amount = self->SellerQuota;
  }
  if (base::Error e = api::TransferSellerQuota(c, ctx, amount)) return classifyAPIErr(e);
  // The transfer has happened: a failed status read only leaves the amount out.
  auto status = api::GetStatus(c, ctx);
  if (!status.ok() || status->QuotaPerUnit <= 0)
    return std::string("Transferred your pending seller balance to your main balance.");
  return goSprintf("Transferred %s from seller balance to main balance.", {dollars(amount, status->QuotaPerUnit)});
}

base::Result<std::string> handleSellerEligibility(const Session& session, const base::Context& ctx, const ojson&) {
  auto creds = session.loadCreds();
  if (!creds.ok()) return creds.error();
  auto e = api::GetSellerEligibility(session.client(*creds), ctx);
  if (!e.ok()) return classifyAPIErr(e.error());
  std::string out =
      e->Eligible ? "Eligible to mount seller channels.\n" : "NOT eligible to mount seller channels yet.\n";
  out += eligibilityChecklist(*e);
  if (!e->Eligible) out += goSprintf("\nDashboard: %s/seller/channels", {dashboard(*creds)});
  return trimTrailingNewlines(out);
}

base::Result<std::string> handleSellerAddKey(const Session& session, const base::Context& ctx, const ojson& raw) {
  auto creds = session.loadCreds();
  if (!creds.ok()) return creds.error();
  auto args = Args::decode(raw);
  if (!args.ok()) return args.error();
  AddKeyArgs a;
  for (auto [key, field] : {std::pair<const char*, std::string*>{"name", &a.name},
                            {"type", &a.type},
                            {"models", &a.models},
                            {"remark", &a.remark}})
    if (base::Error e = args->text(key, *field)) return e;
  if (base::Error e = args->texts("keys", a.keys)) return e;
  if (base::Error e = args->texts("key_remarks", a.keyRemarks)) return e;
  if (base::Error e = validateAddKeyArgs(a)) return e;
  auto [kind, found] = sellertype::Resolve(a.type);
  if (!found)
    return base::errorf("unknown channel type %q — use one of %s",
                        {Sanitize(a.type), joined(sellertype::Choices(), ", ")});
  const api::Client c = session.client(*creds);
  // A failed read leaves the verdict to the service's own check on create.
  if (auto e = api::GetSellerEligibility(c, ctx); e.ok() && !e->Eligible)
    return base::errorf(
        "not eligible to mount seller channels yet:\n%s\nFix the unchecked gates, or see %s/seller/channels",
        {trimTrailingNewlines(eligibilityChecklist(*e)), dashboard(*creds)});
  api::SellerChannelCreate rec;
  rec.Name = a.name;
  rec.KindSlug = kind;
  rec.Keys = a.keys;
  rec.KeyRemarks = a.keyRemarks;
  rec.Models = a.models;
  rec.Remark = a.remark;
  auto id = api::CreateSellerChannel(c, ctx, rec);
  if (!id.ok()) return classifyAPIErr(id.error());
  const std::string pool = a.keys.size() > 1 ? goSprintf(" with a %d-key backup pool", {a.keys.size()}) : "";
  return goSprintf(
      "Mounted seller channel #%d: %s (type=%s)%s.\nIt starts enabled and serves marketplace traffic once the "
      "platform's health probe passes.\nManage it at %s/seller/channels or via tollvane_seller_list.",
      {*id, Sanitize(a.name), sellertype::Label(kind), pool, dashboard(*creds)});
}

base::Result<std::string> handleSellerAddOAuthCodexStart(OAuthClientCache& cache, const base::Context& ctx,
                                                         const ojson& raw) {
  auto nm = nameAndModels(raw);
  if (!nm.ok()) return nm.error();
  auto linked = cache.get();
  if (!linked.ok()) return linked.error();
  auto start = api::StartSellerCodexOAuth(linked->first, ctx, nm->first, nm->second);
  if (!start.ok()) return classifyAPIErr(start.error());
  return std::string("Codex device-auth flow started. Tell the user to do this:\n") +
         goSprintf("  1) Open: %s\n", {Sanitize(start->VerificationURI)}) +
         goSprintf("  2) Enter the code: %s\n", {Sanitize(start->UserCode)}) + "  3) Approve there, then come back.\n" +
         goSprintf(
             "After the user reports they've completed step 3, call tollvane_seller_add_oauth_codex_poll with "
             "flow_id=%q\n",
             {start->FlowID}) +
         goSprintf("(initial poll interval %d sec; the flow expires in %d sec).", {start->Interval, start->ExpiresIn});
}

base::Result<std::string> handleSellerAddOAuthCodexPoll(OAuthClientCache& cache, const base::Context& ctx,
                                                        const ojson& raw) {
  auto args = Args::decode(raw);
  if (!args.ok()) return args.error();
  std::string flowID;
  if (base::Error e = args->text("flow_id", flowID)) return e;
  if (base::trimSpace(flowID).empty())
    return base::Error::New("`flow_id` is required (from tollvane_seller_add_oauth_codex_start)");
  auto linked = cache.get();
  if (!linked.ok()) return linked.error();
  auto poll = api::SellerCodexPoll(linked->first, ctx, flowID);
  if (!poll.ok()) return classifyAPIErr(poll.error());
  using S = api::SellerCodexPollState;
  switch (poll->State) {
    case S::Pending:
      return std::string(
          "status=pending — keep waiting and call tollvane_seller_add_oauth_codex_poll again in a few seconds.");
    case S::SlowDown:
      return std::string(
          "status=slow_down — back off, wait at least 5 more seconds, then call "
          "tollvane_seller_add_oauth_codex_poll again.");
    case S::Expired:
      return std::string(
          "status=expired — the flow timed out. Tell the user to start over with "
          "tollvane_seller_add_oauth_codex_start.");
    case S::Denied:
      return std::string(
          "status=denied — the user rejected the request in their browser. Start over only if they want to try "
          "again.");
    case S::Authorized: break;
  }
  std::string out = goSprintf("status=authorized — channel #%d mounted.\n", {poll->ChannelID});
  if (!poll->Email.empty()) out += goSprintf("Bound account: %s\n", {Sanitize(poll->Email)});
  return out + goSprintf("Dashboard: %s/seller/channels", {dashboard(linked->second)});
}

base::Result<std::string> handleSellerAddOAuthClaudeStart(OAuthClientCache& cache, const base::Context& ctx,
                                                          const ojson& raw) {
  auto nm = nameAndModels(raw);
  if (!nm.ok()) return nm.error();
  auto linked = cache.get();
  if (!linked.ok()) return linked.error();
  auto url = api::StartSellerClaudeOAuth(linked->first, ctx, nm->first, nm->second);
  if (!url.ok()) return classifyAPIErr(url.error());
  return std::string("Claude OAuth flow started. Tell the user to do this:\n") +
         goSprintf("  1) Open: %s\n", {Sanitize(*url)}) +
         "  2) Sign in and approve the connection at Anthropic.\n"
         "  3) Anthropic's callback page will show a `<code>#<state>` string.\n"
         "  4) Tell you that string, then call tollvane_seller_add_oauth_claude_complete with input=<that string>.\n";
}

base::Result<std::string> handleSellerAddOAuthClaudeComplete(OAuthClientCache& cache, const base::Context& ctx,
                                                             const ojson& raw) {
  auto args = Args::decode(raw);
  if (!args.ok()) return args.error();
  std::string input;
  if (base::Error e = args->text("input", input)) return e;
  if (base::trimSpace(input).empty())
    return base::Error::New("`input` is required (the `<code>#<state>` string from Anthropic's callback page)");
  auto linked = cache.get();
  if (!linked.ok()) return linked.error();
  auto r = api::CompleteSellerClaudeOAuth(linked->first, ctx, input);
  if (!r.ok()) return classifyAPIErr(r.error());
  std::string out = goSprintf("Channel #%d mounted (type=claude).\n", {r->ChannelID});
  if (!r->ExpiresAt.empty()) out += goSprintf("Token expires: %s (auto-refreshes).\n", {Sanitize(r->ExpiresAt)});
  return out + goSprintf("Dashboard: %s/seller/channels", {dashboard(linked->second)});
}

}  // namespace tollvane::mcp
