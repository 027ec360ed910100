#include "cli/cmd/token/token.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <ostream>
#include <set>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/credentiallock/relay_key_locked.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/api/account.h"
#include "sdk/api/relay_key.h"

namespace tollvane::cmd::token {

using app::Context;
using app::Words;
using base::Error;
using frame::classifyErr;
using frame::clean;

namespace {

// One detail row: two blanks, the label padded to 12 characters, a blank, the value.
void row(Context& ctx, const std::string& label, const std::string& value) {
  ctx.out << base::goSprintf("  %-12s %s\n", {label, value});
}

// The options shared by create and update.
struct tokenFlags {
  std::string* name = nullptr;
  std::string* group = nullptr;
  bool* unlimited = nullptr;
  std::int64_t* quota = nullptr;
  std::string* expires = nullptr;
  std::string* models = nullptr;
  std::string* ip = nullptr;
  bool* crossGroup = nullptr;
  std::set<std::string> seen;
};

tokenFlags declareTokenFlags(base::FlagSet& fs) {
  tokenFlags f;
  f.name = fs.String("name", "", "display name (required for create; max 50 chars)");
  f.group = fs.String("group", "", "routing group ('' = auto)");
  f.unlimited = fs.Bool("unlimited", false, "no quota cap");
  f.quota = fs.Int("quota", 0, "remaining quota in gateway units");
  f.expires = fs.String("expires", "", "\"never\" or absolute Unix seconds");
  f.models = fs.String("models", "", "CSV of model ids ('' = all)");
  f.ip = fs.String("ip", "", "IP allowlist CSV ('' = no restriction)");
  f.crossGroup = fs.Bool("cross-group", false, "allow cross-group retry (auto group only)");
  return f;
}

Error parseTokenFlags(base::FlagSet& fs, tokenFlags& f, const Words& words) {
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  for (const char* n : {"name", "group", "unlimited", "quota", "expires", "models", "ip", "cross-group"})
    if (fs.Visited(n)) f.seen.insert(n);
  return {};
}

Error list(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "token list");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  auto s = frame::newSession(ctx);
  if (!s.ok()) return s.error();
  auto tokens = api::ListTokens(s->client, ctx.call());
  if (!tokens.ok()) return classifyErr(tokens.error());
  if (tokens->empty()) {
    ctx.out << i18n::T("token.no_tokens") << "\n";
    return {};
  }
  std::stable_sort(tokens->begin(), tokens->end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
  ctx.out << i18n::Tf("token.count", {tokens->size()}) << "\n";
  for (const auto& t : *tokens) {
    const std::string group = t.Group.empty() ? "(auto)" : clean(t.Group);
    ctx.out << base::goSprintf("  [#%d] %s — %s, group=%s\n", {t.ID, clean(t.Name), statusLabel(t.Status), group});
  }
  ctx.out << i18n::T("token.full_keys_hint") << "\n";
  return {};
}

Error show(Context& ctx, const Words& words) {
  auto id = parseID(words, "show");
  if (!id.ok()) return id.error();
  if (Error e = base::noPositional(id->rest)) return e;
  auto s = frame::newSession(ctx);
  if (!s.ok()) return s.error();
  auto t = api::GetToken(s->client, ctx.call(), id->id);
  if (!t.ok()) return classifyErr(t.error());
  ctx.out << i18n::Tf("token.label.id", {t->ID}) << "\n";
  row(ctx, i18n::T("token.label.name"), clean(t->Name));
  row(ctx, i18n::T("token.label.key"), i18n::Tf("token.label.key_masked", {clean(t->Key)}));
  row(ctx, i18n::T("token.label.status"), statusLabel(t->Status));
  row(ctx, i18n::T("token.label.group"), t->Group.empty() ? i18n::T("token.label.auto") : clean(t->Group));
  row(ctx, i18n::T("token.label.created"), frame::dateTime(t->CreatedTime));
  row(ctx, i18n::T("token.label.last_used"), frame::dateTime(t->AccessedTime));
  row(ctx, i18n::T("token.label.expires"), expiresLabel(t->ExpiredTime));
  row(ctx, i18n::T("token.label.quota"),
      t->UnlimitedQuota ? i18n::Tf("token.label.unlimited", {t->UsedQuota})
                        : i18n::Tf("token.label.quota_split", {t->RemainQuota, t->UsedQuota}));
  row(ctx, i18n::T("token.label.models"), t->ModelLimitsEnabled ? clean(t->ModelLimits) : i18n::T("token.label.all"));
  row(ctx, i18n::T("token.label.allow_ips"),
      t->AllowIPs && !t->AllowIPs->empty() ? clean(*t->AllowIPs) : i18n::T("token.label.any"));
  row(ctx, i18n::T("token.label.cross_group"), t->CrossGroupRetry ? "true" : "false");
  if (t->SpecificChannelID) row(ctx, i18n::T("token.label.pinned_ch"), "#" + std::to_string(*t->SpecificChannelID));
  return {};
}

Error key(Context& ctx, const Words& words) {
  auto id = parseID(words, "key");
  if (!id.ok()) return id.error();
  if (Error e = base::noPositional(id->rest)) return e;
  auto s = frame::newSession(ctx);
  if (!s.ok()) return s.error();
  auto k = api::TokenKey(s->client, ctx.call(), id->id);
  if (!k.ok()) return classifyErr(k.error());
  ctx.out << clean(*k) << "\n";
  return {};
}

Error create(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "token create");
  tokenFlags f = declareTokenFlags(fs);
  if (Error e = parseTokenFlags(fs, f, words)) return e;
  if (base::trimSpace(*f.name).empty()) return Error::New(i18n::T("token.name_required"));
  if (!*f.unlimited && *f.quota <= 0) return Error::New(i18n::T("token.quota_required"));
  auto expires = expiresValue(*f.expires, -1);
  if (!expires.ok()) return expires.error();
  auto s = frame::newSession(ctx);
  if (!s.ok()) return s.error();
  api::TokenCreate t;
  t.Name = *f.name;
  t.ExpiredTime = *expires;
  t.RemainQuota = *f.quota;
  t.UnlimitedQuota = *f.unlimited;
  t.ModelLimitsEnabled = !f.models->empty();
  t.ModelLimits = *f.models;
  if (!f.ip->empty()) t.AllowIPs = *f.ip;
  t.Group = *f.group;
  t.CrossGroupRetry = *f.crossGroup;
  if (Error e = api::CreateToken(s->client, ctx.call(), t)) return classifyErr(e);
  ctx.out << i18n::T("token.created") << "\n";
  return {};
}

Error update(Context& ctx, const Words& words) {
  auto id = parseID(words, "update");
  if (!id.ok()) return id.error();
  base::FlagSet fs = frame::flagSet(ctx, "token update");
  tokenFlags f = declareTokenFlags(fs);
  if (Error e = parseTokenFlags(fs, f, id->rest)) return e;
  if (f.seen.empty()) return Error::New(i18n::T("token.update_no_flags"));
  auto s = frame::newSession(ctx);
  if (!s.ok()) return s.error();
  auto cur = api::GetToken(s->client, ctx.call(), id->id);
  if (!cur.ok()) return classifyErr(cur.error());
  api::TokenUpdate u{.ID = cur->ID,
                     .Name = cur->Name,
                     .Status = cur->Status,
                     .ExpiredTime = cur->ExpiredTime,
                     .RemainQuota = cur->RemainQuota,
                     .UnlimitedQuota = cur->UnlimitedQuota,
                     .ModelLimitsEnabled = cur->ModelLimitsEnabled,
                     .ModelLimits = cur->ModelLimits,
                     .AllowIPs = cur->AllowIPs,
                     .Group = cur->Group,
                     .CrossGroupRetry = cur->CrossGroupRetry,
                     .AutoGroupExclusions = cur->AutoGroupExclusions,
                     .SpecificChannelID = cur->SpecificChannelID,
                     .Scopes = cur->Scopes,
                     .SupplierStrategy = cur->SupplierStrategy,
                     .SupplierSellerIDs = cur->SupplierSellerIDs,
                     .BudgetEnabled = cur->BudgetEnabled,
                     .DailyBudget = cur->DailyBudget,
                     .MonthlyBudget = cur->MonthlyBudget,
                     .BudgetAlertThreshold = cur->BudgetAlertThreshold};
  auto given = [&](const char* n) { return f.seen.count(n) > 0; };
  if (given("name")) u.Name = *f.name;
  if (given("group")) u.Group = *f.group;
  if (given("unlimited")) u.UnlimitedQuota = *f.unlimited;
  if (given("quota")) u.RemainQuota = *f.quota;
  if (given("expires")) {
    auto v = expiresValue(*f.expires, cur->ExpiredTime);
    if (!v.ok()) return v.error();
    u.ExpiredTime = *v;
  }
  if (given("models")) {
    u.ModelLimits = *f.models;
    u.ModelLimitsEnabled = !f.models->empty();
  }
  if (given("ip")) {
    if (f.ip->empty()) u.AllowIPs.reset();
    else u.AllowIPs = *f.ip;
  }
  if (given("cross-group")) u.CrossGroupRetry = *f.crossGroup;
  auto saved = api::UpdateToken(s->client, ctx.call(), u);
  if (!saved.ok()) return classifyErr(saved.error());
  ctx.out << i18n::Tf("token.updated", {id->id, statusLabel(saved->Status)}) << "\n";
  return {};
}

Error setStatus(Context& ctx, const Words& words, const char* sub, int status) {
  auto id = parseID(words, sub);
  if (!id.ok()) return id.error();
  if (Error e = base::noPositional(id->rest)) return e;
  auto s = frame::newSession(ctx);
  if (!s.ok()) return s.error();
  auto t = api::SetTokenStatus(s->client, ctx.call(), id->id, status);
  if (!t.ok()) return classifyErr(t.error());
  if (status == api::kTokenStatusDisabled) clearCachedRelayKey(ctx, s->creds, id->id);
  ctx.out << i18n::Tf("token.status_changed", {id->id, statusLabel(t->Status)}) << "\n";
  return {};
}

Error revoke(Context& ctx, const Words& words) {
  frame::YesSplit w = frame::splitYes(words);
  if (w.positional.empty()) return Error::New(i18n::T("token.usage_revoke"));
  if (w.positional.size() > 1) return base::noPositional(Words(w.positional.begin() + 1, w.positional.end()));
  auto id = frame::positiveInt(w.positional[0]);
  if (!id) return Error::New(i18n::Tf("token.invalid_id", {w.positional[0]}));
  auto s = frame::newSession(ctx);
  if (!s.ok()) return s.error();
  if (!w.yes) {
    if (!ctx.interactive()) return Error::New(i18n::T("token.revoke_needs_confirm"));
    auto t = api::GetToken(s->client, ctx.call(), *id);
    if (!t.ok()) return classifyErr(t.error());
    auto go = frame::confirm(ctx, false, i18n::T("token.revoke_needs_confirm"),
                             i18n::Tf("token.revoke_confirm", {*id, clean(t->Name)}));
    if (!go.ok()) return go.error();
    if (!*go) return {};
  }
  if (Error e = api::DeleteToken(s->client, ctx.call(), *id)) return classifyErr(e);
  clearCachedRelayKey(ctx, s->creds, *id);
  ctx.out << i18n::Tf("token.revoked", {*id}) << "\n";
  return {};
}

Error usage(Context& ctx, const Words& words) {
  Words rest = words;
  std::optional<std::string> taken;
  if (!rest.empty() && (rest[0].empty() || rest[0][0] != '-')) {
    taken = rest[0];
    rest.erase(rest.begin());
  }
  base::FlagSet fs = frame::flagSet(ctx, "token usage");
  std::string* keyFlag =
      fs.String("key", "", "relay key to query (sk-…); or pass it as the first argument, or set $TOLLVANE_RELAY_KEY");
  std::string* baseFlag =
      fs.String("base", "", "gateway base URL (default: your logged-in gateway, else the public gateway)");
  if (Error e = fs.Parse(rest)) return e;
  const Words& left = fs.Args();
  if (left.size() > 1 || (left.size() == 1 && taken && !taken->empty())) return base::noPositional(left);
  std::string key;
  for (const std::string& k : {*keyFlag, taken.value_or(""), left.empty() ? std::string() : left[0],
                               ctx.env.get("TOLLVANE_RELAY_KEY").value_or("")}) {
    if (!k.empty()) {
      key = k;
      break;
    }
  }
  if (key.empty()) return Error::New(i18n::T("token.usage_key_required"));
  const api::Client client = ctx.clients.forBase(ctx.config.ResolveAPIBase(*baseFlag), key);
  auto u = api::GetTokenUsage(client, ctx.call());
  if (!u.ok()) return u.error();
  ctx.out << i18n::Tf("token.usage_header", {clean(u->Name)}) << "\n";
  if (u->UnlimitedQuota) {
    row(ctx, i18n::T("token.usage_remaining"), i18n::T("token.usage_unlimited"));
  } else {
    row(ctx, i18n::T("token.usage_remaining"), std::to_string(u->TotalAvailable));
    row(ctx, i18n::T("token.usage_granted"), std::to_string(u->TotalGranted));
  }
  row(ctx, i18n::T("token.usage_used"), std::to_string(u->TotalUsed));
  row(ctx, i18n::T("token.label.expires"), expiresLabel(u->ExpiresAt == 0 ? -1 : u->ExpiresAt));
  if (u->ModelLimitsEnabled && !u->ModelLimits.empty()) {
    std::vector<std::string> models;
    for (const auto& [m, allowed] : u->ModelLimits) models.push_back(m);
    row(ctx, i18n::T("token.label.models"), clean(base::join(models, ", ")));
  }
  return {};
}

}  // namespace

base::Error Run(Context& ctx, const Words& words) {
  frame::Package pkg{.word = "token", .path = "tollvane token", .usageKey = "token.usage", .helpAsSecond = true};
  pkg.subs = {
      {"key", key},
      {"list", list},
      {"show", show},
      {"usage", usage},
      {"revoke", revoke},
      {"switch", runSwitch},
      {"update", update},
      {"create", create},
      {"enable", [](Context& c, const Words& w) { return setStatus(c, w, "enable", api::kTokenStatusEnabled); }},
      {"disable", [](Context& c, const Words& w) { return setStatus(c, w, "disable", api::kTokenStatusDisabled); }},
  };
  return frame::dispatch(ctx, words, pkg);
}

base::Result<ParsedID> parseID(const Words& words, const std::string& sub) {
  if (words.empty()) return Error::New(i18n::Tf("token.usage_arg_id", {sub}));
  auto id = frame::positiveInt(words[0]);
  if (!id) return Error::New(i18n::Tf("token.invalid_id", {words[0]}));
  return ParsedID{*id, Words(words.begin() + 1, words.end())};
}

std::string statusLabel(int status) {
  switch (status) {
    case 1: return i18n::T("token.status_enabled");
    case 2: return i18n::T("token.status_disabled");
    case 3: return i18n::T("token.status_expired");
    case 4: return i18n::T("token.status_exhausted");
    default: return "status=" + std::to_string(status);
  }
}

std::string expiresLabel(std::int64_t s) {
  if (s == -1) return i18n::T("token.label.expires_never");
  return frame::dateTime(s);
}

base::Result<std::int64_t> expiresValue(const std::string& text, std::int64_t def) {
  if (text.empty()) return def;
  if (text == "never") return std::int64_t{-1};
  std::string_view v = text;
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  std::int64_t n = 0;
  const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n, 10);
  if (v.empty() || ec != std::errc() || p != v.data() + v.size())
    return base::errorf("--expires must be 'never' or a Unix-seconds integer, got %q", {text});
  return n;
}

void clearCachedRelayKey(Context& ctx, const config::Credentials& loaded, std::int64_t tokenID) {
  auto release = credentiallock::acquire(ctx.config, std::chrono::milliseconds(0),
                                         credentiallock::waitingNotice([&ctx](std::string_view line) { ctx.err << line << "\n"; }),
                                         ctx.stop);
  if (!release.ok()) {
    ctx.err << "warning: could not lock credentials.json: " << release.error().message() << "\n";
    return;
  }
  credentiallock::LockScope lock{*release};
  auto now = ctx.config.Load();
  if (!now.ok()) return;
  if (now->APIBase != loaded.APIBase || now->UserID != loaded.UserID || now->AccessToken != loaded.AccessToken) return;
  if (now->RelayKeyTokenID != 0 && now->RelayKeyTokenID != tokenID) return;
  if (Error e = api::InvalidateCachedRelayKey(ctx.config, &*now))
    ctx.err << "warning: could not clear the cached relay key from credentials.json: " << e.message() << "\n";
}

}  // namespace tollvane::cmd::token
