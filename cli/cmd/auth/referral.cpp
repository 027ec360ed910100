/*
 * Writes one JSON record with the account's invite code, its link, a QR image of that link and the
 * reward figures. ReferralMachine() needs the code, link and image, and any failure there ends the
 * command with an error. The status and account calls only add figures, so their failure does not
 * stop the record. The line is written once, at the end, so earlier errors leave standard output
 * empty.
 */
#include "cli/cmd/auth/referral.h"

#include <cmath>
#include <ostream>

#include "base/crypto.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/url.h"
#include "cli/cmd/auth/avatar.h"
#include "cli/cmd/auth/format_scan.h"
#include "cli/cmd/auth/machine_error.h"
#include "cli/cmd/auth/signed_in_record.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/qr/qr.h"
#include "sdk/api/account.h"
#include "sdk/api/client.h"
#include "sdk/api/profile.h"

namespace tollvane::cmd {

namespace {

// A finite amount above 0 and at most 1e12, else 0 (left out).
double sane(double v) { return std::isfinite(v) && v > 0 && v <= 1e12 ? v : 0; }

}  // namespace

// Keeps the scheme and host of the web origin and replaces the path. Errors are already in
// statusMachineError form, so the caller returns them unchanged.
base::Result<std::string> buildInviteURL(const std::string& apiBase, const std::string& code) {
  std::string base = apiBase;
  if (!base.empty() && base.back() == '/') base.pop_back();
  const std::string origin = api::WebOriginFromBase(base);
  auto u = base::parseURL(origin);
  if (!u.ok() || u->host.empty())
    return statusMachineError("unavailable", base::errorf("build invite url: unparseable api base %q", {origin}));
  // Plain http passes only for a loopback host, such as a local test server; a remote base with it
  // gives no link.
  if (u->scheme == "http" && !base::isLoopbackHost(u->hostname()))
    return statusMachineError("unavailable",
                              base::errorf("build invite url: http base %q is not a loopback host", {origin}));
  u->path = "/signin";
  // The escaped form of the old path must go too, or it would disagree with the new one.
  u->rawPath.clear();
  base::QueryValues q = u->query();
  // Other query values of the origin stay, and an existing "aff" is replaced. Encoding protects
  // the code: "a&b" is written as "a%26b" and does not start a second parameter.
  q.set("aff", code);
  u->rawQuery = q.encode();
  u->forceQuery = false;
  u->fragment.clear();
  u->rawFragment.clear();
  return u->string();
}

base::Error ReferralMachine(app::Context& ctx, const std::vector<std::string>& args) {
  if (!scanForFormat(args, "json"))
    return statusMachineError("invalid_request", base::Error::New("referral requires --format=json"));
  SignedInRecord session;
  if (base::Error e = openSignedInRecord(ctx, session)) return e;

  base::Record rec;
  rec.set("version", 1);
  // Being signed out is a normal answer: the record says so and the command succeeds.
  if (!session.creds) {
    rec.set("signed_in", false);
  } else {
    rec.set("signed_in", true);
    const std::string apiBase = ctx.config.ResolveAPIBaseForBase(session.creds->APIBase);
    const api::Client client = ctx.clients.forCredentials(ctx.config, *session.creds);
    const auto bg = ctx.call();
    auto aff = api::GetAffCode(client, bg);
    if (!aff.ok()) return accountMachineError(base::wrap(aff.error(), "fetch affiliate code"));
    // Trimmed after cleaning, so a code of only white space is caught by the test below instead of
    // ending up in a link.
    const std::string code = base::trimSpace(cliout::Sanitize(*aff));
    if (code.empty()) return statusMachineError("unavailable", base::Error::New("affiliate code is empty"));
    auto link = buildInviteURL(apiBase, code);
    if (!link.ok()) return link.error();
    auto png = qr::pngQR(*link);
    if (!png.ok()) return statusMachineError("unavailable", base::wrap(png.error(), "render invite qr"));

    // Figures start at 0, the value for "left out", so one that is never fetched does not appear
    // as a real amount.
    double perUnit = 1, inviter = 0, invitee = 0, pending = 0;
    std::int64_t invites = 0;
    if (auto st = api::GetStatus(client, bg); st.ok()) {
      perUnit = st->QuotaPerUnit > 0 ? st->QuotaPerUnit : 1;
      inviter = st->QuotaForInviter / perUnit;
      invitee = st->QuotaForInvitee / perUnit;
    }
    if (auto self = api::GetSelf(client, bg); self.ok()) {
      // A count outside 1 to 1e15 becomes 0 and is left out.
      invites = self->AffCount >= 1 && self->AffCount <= 1000000000000000LL ? self->AffCount : 0;
      pending = static_cast<double>(self->AffQuota) / perUnit;
    }
    rec.optional("code", code);
    rec.optional("invite_url", *link);
    rec.optional("qr_mime", "image/png");
    rec.optional("qr_data", base::base64Encode(*png));
    rec.optional("invite_count", invites);
    rec.optional("pending_reward_usd", sane(pending));
    // Service figures pass through sane() first: 1000 at 500 per unit prints as 2, while a
    // negative or non-finite amount is dropped.
    rec.optional("inviter_reward_usd", sane(inviter));
    rec.optional("invitee_reward_usd", sane(invitee));
  }
  if (!writeRecordLine(ctx.out, rec))
    return statusMachineError("unavailable", base::Error::New("write referral record"));
  return {};
}

}  // namespace tollvane::cmd
