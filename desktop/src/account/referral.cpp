/*
 * Checks the client's referral record and builds the page's view from it, along one of two paths
 * chosen by signed_in. A signed-out record may carry no account data and gives zero figures; a
 * signed-in one must have the code, link and image, while its figures may be absent. Any breach
 * gives "invalid_protocol" for the whole record. account_referral runs the client and passes the
 * reader to run_account_record.
 */
#include "desktop/src/account/referral.h"

#include "base/strings.h"
#include "desktop/src/account/balance.h"
#include "desktop/src/account/record_rules.h"
#include "desktop/src/sidecar/field_checks.h"
#include "desktop/src/sidecar/runner.h"

namespace tollvane::desktop {

using base::ojson;
using namespace records;

base::Result<base::ojson> read_account_referral(std::string_view bytes) {
  const base::Error bad = commandError("invalid_protocol");
  if (bytes.empty() || bytes.size() > kReferralOutputCap) return bad;
  auto doc = base::parseStrict(bytes);
  // Keys may be missing here, as a signed-out record has few of them. Each one is therefore looked
  // up with contains before it is read from the const object, where operator[] does not insert.
  if (!doc || !onlyKeys(*doc, {"version", "signed_in", "code", "invite_url", "qr_mime", "qr_data", "invite_count",
                               "pending_reward_usd", "inviter_reward_usd", "invitee_reward_usd"}))
    return bad;
  const ojson& d = *doc;
  if (!d.contains("version") || integer(d["version"], 0, 255) != 1) return bad;
  if (!d.contains("signed_in") || !d["signed_in"].is_boolean()) return bad;
  // A null counts as absent throughout, for the texts and the figures alike.
  auto given = [&](const char* key) { return d.contains(key) && !d[key].is_null(); };
  const char* rewards[] = {"pending_reward_usd", "inviter_reward_usd", "invitee_reward_usd"};
  ojson view = ojson::object();
  if (!d["signed_in"].get<bool>()) {
    // Nulls are tolerated, but any real value beside signed_in false contradicts it.
    // {"version":1,"signed_in":false,"code":null} passes and gives zeros; with "code":"x" it is
    // refused.
    for (const auto& [k, v] : d.items())
      if (k != "version" && k != "signed_in" && !v.is_null()) return bad;
    view["signed_in"] = false;
    view["invite_count"] = 0;
    for (const char* r : rewards) view[r] = 0;
    return view;
  }
  // Absent, null, non-string and whitespace-only values all come back empty, and the trimmed text
  // is what gets checked and shown.
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!given(key) || !d[key].is_string()) return std::nullopt;
    std::string t = base::trimSpace(d[key].get<std::string>());
    if (t.empty()) return std::nullopt;
    return t;
  };
  auto code = text("code");
  if (!code || !check_protocol_text(*code)) return bad;
  auto invite = text("invite_url");
  if (!invite) return bad;
  // The view gets the normalised link, not the text as received.
  auto link = normalize_api_base(*invite, true);
  if (!link) return bad;
  auto mime = text("qr_mime");
  if (!mime || *mime != "image/png") return bad;
  auto qr = text("qr_data");
  // The length limit applies to the encoded text. It is below kReferralOutputCap, since the other
  // fields share that output.
  if (!qr || qr->size() > 43691 || !base64Alphabet(*qr)) return bad;
  std::int64_t invites = 0;
  // A missing count means 0, but one that is present and invalid refuses the record. The rewards
  // below follow the same rule.
  if (given("invite_count")) {
    auto n = count(d["invite_count"]);
    if (!n) return bad;
    invites = *n;
  }
  view["signed_in"] = true;
  view["code"] = *code;
  view["invite_url"] = *link;
  view["qr_mime"] = *mime;
  view["qr_data"] = *qr;
  view["invite_count"] = invites;
  for (const char* r : rewards) {
    if (!given(r)) {
      view[r] = 0;
      continue;
    }
    auto m = money(d[r]);
    if (!m) return bad;
    view[r] = *m;
  }
  return view;
}

base::Result<base::ojson> account_referral(AppHandle& app) {
  return run_account_record(app, {"auth", "referral", "--format=json"}, std::chrono::seconds(45), kReferralOutputCap,
                            read_account_referral);
}

}  // namespace tollvane::desktop
