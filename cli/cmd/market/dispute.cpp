// `tollvane market dispute`: opening a dispute against another user, the
// disputes the user is party to, and one in detail.
#include "base/flags.h"
#include "base/gofmt.h"
#include "cli/cmd/frame/frame.h"
#include "cli/cmd/market/ids.h"
#include "cli/cmd/market/market.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/api/market.h"

namespace tollvane::cmd::market {

namespace {

using app::Context;
using app::Words;
using base::Error;

// Opens a dispute from flags alone. --counterparty and --amount may be left out, and both then go
// into the request as 0; the four text flags must be non-empty.
Error runDisputeSubmit(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "dispute submit");
  std::int64_t* counterparty = fs.Int("counterparty", 0, "counterparty user id");
  std::string* type = fs.String("type", "", "dispute type (see admin docs for valid values)");
  std::string* kind = fs.String("target-kind", "", "what the dispute targets (channel / order / etc.)");
  std::string* target = fs.String("target", "", "target id (string)");
  std::int64_t* amount = fs.Int("amount", 0, "claim amount in quota units (optional)");
  std::string* description = fs.String("description", "", "detailed description");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  // Checked before a client is built, so an incomplete command ends here. Only emptiness is
  // tested: an unknown type or target kind is passed on as typed, and a refusal comes back through
  // classifyErr.
  if (type->empty() || kind->empty() || target->empty() || description->empty()) {
    return Error::New("--type, --target-kind, --target, --description are required");
  }
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto d = api::SubmitDispute(*c, ctx.call(),
                              {.CounterpartyUserID = *counterparty,
                               .Type = *type,
                               .TargetKind = *kind,
                               .TargetID = *target,
                               .AmountQuota = *amount,
                               .Description = *description});
  if (!d.ok()) return frame::classifyErr(d.error());
  ctx.out << i18n::Tf("dispute.opened", {d->ID, frame::clean(d->State)}) << "\n";
  return {};
}

// Takes a session where runDisputeSubmit takes a bare client, because partyText needs the
// signed-in user's id to tell which side is "you".
Error runDisputeList(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "dispute my");
  std::int64_t* page = fs.Int("page", 0, "1-based page");
  std::int64_t* limit = fs.Int("limit", 20, "page size");
  if (Error e = frame::parseNoPositional(fs, words)) return e;
  auto s = frame::newSession(ctx);
  if (!s.ok()) return s.error();
  auto list = api::ListMyDisputes(s->client, ctx.call(), static_cast<int>(*page), static_cast<int>(*limit));
  if (!list.ok()) return frame::classifyErr(list.error());
  // An empty page prints the same line whatever Total says, so a page without rows reads like
  // having no disputes.
  if (list->Items.empty()) {
    ctx.out << i18n::T("dispute.no_rows") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("common.rows_of_total", {list->Items.size(), list->Total}) << "\n";
  for (const api::Dispute& d : list->Items) {
    ctx.out << base::goSprintf(
        "  [#%d] %s/%s  state=%s  amount=%d  %s  opened %s\n",
        {d.ID, frame::clean(d.Type), frame::clean(d.TargetKind), frame::clean(d.State), d.AmountQuota,
         partyText(s->creds.UserID, d.OpenerUserID, d.CounterpartyUserID), frame::date(d.OpenedAt)});
  }
  return {};
}

Error runDisputeShow(Context& ctx, const Words& words) {
  auto one = oneIDCommand(ctx, words, "dispute.usage");
  // Folds three outcomes: an error is returned, a help word (nullopt, usage already printed) ends
  // in success, and only a filled optional goes on. The uses of (*one)-> below rely on both tests.
  if (!one.ok() || !*one) return one.ok() ? Error() : one.error();
  auto d = api::GetDispute((*one)->client, ctx.call(), (*one)->id);
  if (!d.ok()) return frame::classifyErr(d.error());
  std::ostream& o = ctx.out;
  o << base::goSprintf("Dispute #%d  state=%s  type=%s/%s\n",
                       {d->ID, frame::clean(d->State), frame::clean(d->Type), frame::clean(d->TargetKind)});
  o << "  opener:        uid=" << d->OpenerUserID << "\n";
  // A zero counterparty stands for none, matching the default of --counterparty, so the line is
  // dropped rather than shown as uid=0.
  if (d->CounterpartyUserID != 0) o << "  counterparty:  uid=" << d->CounterpartyUserID << "\n";
  o << "  target id:     " << frame::clean(d->TargetID) << "\n";
  o << "  amount:        " << d->AmountQuota << " quota\n";
  o << "  opened:        " << frame::dateTime(d->OpenedAt) << "\n";
  // Update and resolution times are printed only when above 0; a dispute with neither shows just
  // its opening time.
  if (d->UpdatedAt > 0) o << "  updated:       " << frame::dateTime(d->UpdatedAt) << "\n";
  if (d->ResolvedAt > 0) o << "  resolved:      " << frame::dateTime(d->ResolvedAt) << "\n";
  if (!d->Description.empty()) o << "  description:\n    " << frame::clean(d->Description) << "\n";
  return {};
}

}  // namespace

// For viewer 7, opener 7 and counterparty 9 give "you → uid=9", opener 7 and counterparty 0 give
// "opened by you", and opener 5 gives "uid=5 → you". With viewer 0 both sides are named by id, or
// the opener alone when the counterparty is 0.
std::string partyText(std::int64_t viewer, std::int64_t opener, std::int64_t counterparty) {
  if (viewer != 0) {
    if (viewer == opener) {
      return counterparty != 0 ? base::goSprintf("you → uid=%d", {counterparty}) : std::string("opened by you");
    }
    // A known viewer who is not the opener is taken for the counterparty without a comparison, so
    // callers must pass someone who is party to the dispute.
    return base::goSprintf("uid=%d → you", {opener});
  }
  if (counterparty != 0) return base::goSprintf("opener uid=%d vs uid=%d", {opener, counterparty});
  return base::goSprintf("opener uid=%d", {opener});
}

Error RunDispute(Context& ctx, const Words& words) {
  frame::Package pkg{.word = "dispute",
                     .path = "tollvane market dispute",
                     .usageKey = "dispute.usage",
                     .subs = {{"my", runDisputeList}, {"show", runDisputeShow}, {"submit", runDisputeSubmit}},
                     .noWord = [](Context& c) {
                       // Prints the usage but still returns an error, unlike the help word in
                       // runDisputeShow, which ends in success.
                       frame::printUsage(c, "dispute.usage");
                       return Error::New("missing subcommand");
                     }};
  return frame::dispatch(ctx, words, pkg);
}

}  // namespace tollvane::cmd::market
