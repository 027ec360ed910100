#include "cli/cmd/checkin/checkin.h"

#include <ostream>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/api/checkin.h"

namespace tollvane::cmd::checkin {

using app::Context;
using app::Words;
using base::Error;
using frame::classifyErr;

namespace {

Error claim(Context& ctx, const Words&) {
  auto client = frame::newClient(ctx);
  if (!client.ok()) return client.error();
  auto r = api::DoCheckin(*client, ctx.call());
  if (!r.ok()) return classifyErr(r.error());
  ctx.out << i18n::Tf("checkin.success", {r->QuotaAwarded, r->CheckinDate}) << "\n";
  return {};
}

Error status(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "checkin status");
  std::string* month = fs.String("month", "", "YYYY-MM (default: current month)");
  auto client = frame::parsedClient(ctx, fs, words);
  if (!client.ok()) return client.error();
  auto st = api::GetCheckinStatus(*client, ctx.call(), *month);
  if (!st.ok()) return classifyErr(st.error());
  if (!st->Enabled) {
    ctx.out << i18n::T("checkin.disabled") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("checkin.reward_range", {st->MinQuota, st->MaxQuota}) << "\n";
  ctx.out << i18n::Tf("checkin.lifetime", {st->Stats.TotalCheckins, st->Stats.TotalQuota}) << "\n";
  ctx.out << i18n::T(st->Stats.CheckedInToday ? "checkin.today_claimed" : "checkin.today_unclaimed") << "\n";
  if (st->Makeup.Enabled && !st->Makeup.EligibleDates.empty())
    ctx.out << i18n::Tf("checkin.makeup_available", {frame::clean(base::join(st->Makeup.EligibleDates, ", "))}) << "\n";
  if (st->Stats.Records.empty()) {
    ctx.out << i18n::T("checkin.no_records") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("checkin.month_days", {st->Stats.CheckinCount}) << "\n";
  for (const auto& r : st->Stats.Records) {
    const std::string date = frame::clean(r.CheckinDate);
    if (r.IsMakeup) ctx.out << base::goSprintf("  %s  %s\n", {date, i18n::T("checkin.makeup_marker")});
    else ctx.out << base::goSprintf("  %s  +%d quota\n", {date, r.QuotaAwarded});
  }
  return {};
}

Error makeup(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "checkin makeup");
  std::string* date = fs.String("date", "", "YYYY-MM-DD (UTC) day to cover");
  if (Error e = fs.Parse(words)) return e;
  std::string day = *date;
  if (day.empty() && fs.Args().size() == 1) day = fs.Args()[0];
  else if (Error e = base::noPositional(fs.Args())) return e;
  if (day.empty()) {
    frame::printUsage(ctx, "checkin.usage");
    return Error::New(i18n::T("checkin.makeup_date_required"));
  }
  auto client = frame::newClient(ctx);
  if (!client.ok()) return client.error();
  auto r = api::DoCheckinMakeup(*client, ctx.call(), day);
  if (!r.ok()) return classifyErr(r.error());
  ctx.out << i18n::Tf("checkin.makeup_success", {frame::clean(r->CheckinDate)}) << "\n";
  return {};
}

}  // namespace

Error Run(Context& ctx, const Words& words) {
  // Words after `claim` are ignored, except a help word.
  if (words.size() > 1 && words[0] == "claim" && app::isHelpWord(words[1])) {
    frame::printUsage(ctx, "checkin.usage");
    return {};
  }
  frame::Package pkg{.word = "checkin", .path = "tollvane checkin", .usageKey = "checkin.usage"};
  pkg.subs = {{"claim", claim}, {"status", status}, {"makeup", makeup}};
  pkg.noWord = [](Context& c) { return claim(c, {}); };
  return frame::dispatch(ctx, words, pkg);
}

}  // namespace tollvane::cmd::checkin
