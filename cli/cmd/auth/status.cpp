#include "cli/cmd/auth/status.h"

#include <algorithm>
#include <chrono>
#include <ostream>

#include "base/flags.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "cli/app/presentation.h"
#include "cli/cmd/auth/format_scan.h"
#include "cli/cmd/auth/lock_scope.h"
#include "cli/cmd/auth/machine_error.h"
#include "cli/cmd/auth/signed_in_record.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/cliout/service_failure.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"
#include "sdk/api/account.h"
#include "sdk/api/client.h"
#include "sdk/api/profile.h"
#include "sdk/api/relay_key.h"

namespace tollvane::cmd {

namespace {

double perUnit(double q) { return q <= 0 ? 1 : q; }

// How long the balance record's service calls may take together. With the
// lock's wait (credentiallock::CredentialCommandWait) they stay within the
// desktop app's 15 s for the run.
constexpr std::chrono::seconds kMachineServiceWait{8};

base::Error statusHuman(app::Context& ctx) {
  auto release = credentiallock::acquireCredentialLock(ctx.config, credentiallock::waitingNotice(warnTo(ctx.err)), ctx.stop);
  if (!release.ok()) return base::wrap(release.error(), "lock credential cache");
  LockScope unlock{*release};

  auto loaded = ctx.config.Load();
  if (!loaded.ok()) {
    if (base::is(loaded.error(), config::ErrNotLoggedIn)) return base::Error::New(i18n::T("auth.not_logged_in"));
    return loaded.error();
  }
  config::Credentials creds = *loaded;
  std::ostream& out = ctx.out;
  if (!creds.OAuthClientID.empty()) {
    out << "\n" << i18n::T("status.relay_key_mode") << "\n";
    if (base::Error e = printRelayHealth(ctx, creds)) return e;
    out << "\n";
    return {};
  }
  const api::Client client = ctx.clients.forCredentials(ctx.config, creds);
  const auto bg = ctx.call();
  auto st = api::GetStatus(client, bg);
  if (!st.ok()) return base::errorf("fetch system status: %w", {st.error()});
  auto self = api::GetSelf(client, bg);
  if (!self.ok()) {
    // The same test as the machine record: only a refusal that says the
    // token is invalid means the session ended.
    if (api::IsUnauthorized(self.error()) || isLegacyAccountUnauthorized(self.error()))
      return base::Error::New(i18n::T("auth.session_expired"));
    return base::errorf("fetch user: %w", {self.error()});
  }
  if (self->Role != creds.Role || self->AvatarURL != creds.AvatarURL) {
    creds.Role = self->Role;
    creds.AvatarURL = self->AvatarURL;
    (void)ctx.config.Save(creds);
  }
  const std::string name = style::Bold(cliout::Sanitize(self->Username));
  out << "\n";
  if (!self->Email.empty()) out << base::goSprintf("  %s (%s)\n", {name, cliout::Sanitize(self->Email)});
  else out << base::goSprintf("  %s\n", {name});
  const double unit = perUnit(st->QuotaPerUnit);
  out << base::goSprintf("  %-10s %s\n",
                         {i18n::T("status.quota"), styledQuota(static_cast<double>(self->Quota) / unit,
                                                               static_cast<double>(self->UsedQuota) / unit)});
  out << base::goSprintf("  %-10s %s\n", {i18n::T("status.requests"), style::Bold(std::to_string(self->RequestCount))});
  out << base::goSprintf("  %-10s %s/wallet\n", {i18n::T("status.topup"), topupBase(creds.APIBase)});
  if (base::Error e = printRelayHealth(ctx, creds)) return e;
  out << "\n";
  return {};
}

}  // namespace

std::string topupBase(const std::string& storedBase) { return api::WebOriginFromBase(storedBase); }

std::string styledQuota(double remaining, double used) {
  return style::Emph(i18n::Tf("status.remaining_used", {remaining, used}));
}

base::Error printRelayHealth(app::Context& ctx, config::Credentials& creds) {
  std::ostream& out = ctx.out;
  const std::string relayBase = ctx.config.ResolveAPIBaseForBase(creds.APIBase);
  auto key = credentiallock::resolveRelayKeyLocked(ctx.call(), ctx.config, creds, "", app::clientOptions(ctx),
                                                   warnTo(ctx.err));
  if (!key.ok()) {
    if (base::Error stopped = ctx.call().err()) return stopped;
    if (base::is(key.error(), api::ErrNoEnabledRelayKey)) {
      out << base::goSprintf("  relay:     %s — no relay API key on the account\n", {style::Bold("NOT CONFIGURED")});
      out << "             create an API key in the dashboard, then 'tollvane auth login'\n";
    } else {
      out << base::goSprintf("  relay:     %s — could not resolve relay key (%v)\n",
                             {style::Bold("unknown"), cliout::Sanitize(cliout::FailureLine(key.error()))});
    }
    return {};
  }
  const api::Client probe = ctx.clients.forBase(relayBase, *key);
  base::Error e = api::ProbeRelayToken(probe, ctx.call().withTimeout(api::kRequestTimeout));
  if (base::Error stopped = ctx.call().err()) return stopped;
  if (!e) {
    out << base::goSprintf("  relay:     %s\n", {style::Bold("ok")});
  } else if (api::IsUnauthorized(e)) {
    out << base::goSprintf("  relay:     %s — relay key invalid / expired / disabled / out of quota\n",
                           {style::Bold("UNAVAILABLE")});
    out << base::goSprintf(
        "             (account quota above is separate; top up %s/wallet or run 'tollvane auth login')\n",
        {topupBase(creds.APIBase)});
  } else {
    out << base::goSprintf("  relay:     %s — probe failed (%v)\n",
                           {style::Bold("unknown"), cliout::Sanitize(cliout::FailureLine(e))});
  }
  return {};
}

base::Error statusMachine(app::Context& ctx, bool includeBalance) {
  SignedInRecord session;
  // Without the balance the record only reads the session: it never waits
  // for a sign-in or a stopped process that holds the lock.
  if (base::Error e = openSignedInRecord(ctx, session, "unavailable", includeBalance)) return e;

  base::Record rec;
  rec.set("version", 1);
  if (!session.creds) {
    rec.set("signed_in", false);
  } else {
    config::Credentials& creds = *session.creds;
    std::string avatar = base::trimSpace(cliout::Sanitize(creds.AvatarURL));
    std::optional<double> balance;
    if (includeBalance) {
      // The desktop app ends this run after 15 s: the service's calls end
      // before, so that a service that does not answer is told as such.
      const auto bg = ctx.call().withTimeout(kMachineServiceWait);
      const api::Client client = ctx.clients.forCredentials(ctx.config, creds);
      auto st = api::GetStatus(client, bg);
      if (!st.ok()) return statusMachineError("unavailable", base::errorf("fetch system status: %w", {st.error()}));
      double quota = 0;
      if (!creds.OAuthClientID.empty()) {
        auto key =
            credentiallock::resolveRelayKeyLocked(bg, ctx.config, creds, "", app::clientOptions(ctx), warnTo(ctx.err));
        if (!key.ok()) return accountMachineError(base::errorf("resolve relay key: %w", {key.error()}));
        const api::Client relay = ctx.clients.forBase(ctx.config.ResolveAPIBaseForBase(creds.APIBase), *key);
        auto sum = api::GetAccountSummary(relay, bg);
        if (!sum.ok()) return accountMachineError(base::errorf("fetch account summary: %w", {sum.error()}));
        quota = static_cast<double>(sum->Wallet.Quota);
      } else {
        auto self = api::GetSelf(client, bg);
        if (!self.ok()) return accountMachineError(base::errorf("fetch user: %w", {self.error()}));
        quota = static_cast<double>(self->Quota);
        if (self->AvatarURL != creds.AvatarURL) {
          creds.AvatarURL = self->AvatarURL;
          (void)ctx.config.Save(creds);
        }
        avatar = base::trimSpace(cliout::Sanitize(self->AvatarURL));
      }
      balance = quota / perUnit(st->QuotaPerUnit);
    }
    rec.set("signed_in", true);
    rec.optional("user_id", creds.UserID);
    rec.optional("username", base::trimSpace(cliout::Sanitize(creds.Username)));
    rec.optional("avatar_url", avatar);
    rec.optional("api_base", ctx.config.ResolveAPIBaseForBase(creds.APIBase));
    rec.optional("expires_at", unixToRFC3339(creds.RelayKeyExpiresAt));
    if (balance) rec.set("balance_usd", *balance);
  }
  if (!writeRecordLine(ctx.out, rec)) return statusMachineError("unavailable", base::Error::New("write status record"));
  return {};
}

base::Error Status(app::Context& ctx, const std::vector<std::string>& args) {
  const bool machine = scanForFormat(args, "json");
  base::FlagSet fs("status");
  if (machine) fs.setOutput(nullptr);
  std::string* format = fs.String("format", "human", "output format (human or json)");
  bool* includeBalance = fs.Bool("include-balance", false, "include live account balance in JSON output");
  if (base::Error e = fs.Parse(args)) {
    if (machine) return statusMachineError("invalid_request", e);
    return e;
  }
  if (*format == "json") {
    if (!fs.Args().empty())
      return statusMachineError("invalid_request",
                                base::Error::New("machine status does not accept positional arguments"));
    return statusMachine(ctx, *includeBalance);
  }
  if (*format == "human") {
    if (*includeBalance) return base::Error::New("--include-balance requires --format=json");
    if (base::Error e = base::noPositional(fs.Args())) return e;
    return statusHuman(ctx);
  }
  return statusMachineError("invalid_request", base::errorf("unsupported format %q", {*format}));
}

}  // namespace tollvane::cmd
