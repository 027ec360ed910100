#include "cli/cmd/models/models.h"

#include <algorithm>

#include "base/flags.h"
#include "base/gofmt.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/api/account.h"
#include "sdk/api/tokens.h"

namespace tollvane::cmd::models {

namespace {

using app::Context;
using app::Words;
using base::Error;

// A group's ratio as its default text: a number in its shortest form, a
// text as it is, nothing as "<nil>".
std::string ratioText(const base::ojson& v) {
  if (v.is_null()) return "<nil>";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
  if (v.is_number_float()) return base::formatFloat(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return v.dump();
}

Error runList(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "models list");
  auto c = frame::parsedClient(ctx, fs, words);
  if (!c.ok()) return c.error();
  auto models = api::UserModels(*c, ctx.call());
  if (!models.ok()) return frame::classifyErr(models.error());
  if (models->empty()) {
    ctx.out << i18n::T("models.no_models") << "\n";
    return {};
  }
  std::sort(models->begin(), models->end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
  ctx.out << i18n::Tf("models.count", {models->size()}) << "\n";
  for (const api::UserModel& m : *models) {
    if (m.Vendor.empty()) {
      ctx.out << "  " << frame::clean(m.ID) << "\n";
    } else {
      ctx.out << "  " << base::padCells(frame::clean(m.ID), 40) << "  " << frame::clean(m.Vendor) << "\n";
    }
  }
  return {};
}

Error runPricing(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "models pricing");
  std::string* filter = fs.String("model", "", "filter to one model name (substring match)");
  auto c = frame::parsedClient(ctx, fs, words);
  if (!c.ok()) return c.error();
  auto pricing = api::GetPricing(*c, ctx.call());
  if (!pricing.ok()) return frame::classifyErr(pricing.error());
  std::vector<api::PricingRow> rows;
  for (const auto& r : pricing->Rows)
    if (filter->empty() || r.ModelName.find(*filter) != std::string::npos) rows.push_back(r);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.ModelName < b.ModelName; });
  if (rows.empty()) {
    ctx.out << i18n::T("models.no_pricing") << "\n";
    return {};
  }
  ctx.out << base::goSprintf("%d model(s):\n", {rows.size()});
  for (const auto& r : rows) {
    const std::string owner = r.OwnerBy.empty() ? "-" : frame::clean(r.OwnerBy);
    const std::string name = "  " + base::padCells(frame::clean(r.ModelName), 40);
    if (r.QuotaType == 1) {
      ctx.out << name << base::goSprintf("  fixed: %g per call (owner=%s)\n", {r.ModelPrice, owner});
    } else {
      const double completion = r.CompletionRatio == 0 ? 1 : r.CompletionRatio;
      ctx.out << name
              << base::goSprintf("  ratio: prompt×%g  completion×%g  (owner=%s)\n", {r.ModelRatio, completion, owner});
    }
  }
  if (pricing->UsableGroup.empty()) return {};
  ctx.out << "\nYour group multipliers (effective when routing via --group):\n";
  for (const auto& [name, description] : pricing->UsableGroup) {
    const std::string head =
        "  " + base::padCells(frame::clean(description), 24) + "  id=" + base::padCells(frame::clean(name), 12);
    auto ratio = pricing->GroupRatio.find(name);
    if (ratio != pricing->GroupRatio.end()) {
      ctx.out << head << base::goSprintf("  ×%g\n", {ratio->second});
    } else {
      ctx.out << head << "  (no explicit ratio)\n";
    }
  }
  return {};
}

Error runGroups(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "models groups");
  auto c = frame::parsedClient(ctx, fs, words);
  if (!c.ok()) return c.error();
  auto groups = api::UserGroups(*c, ctx.call());
  if (!groups.ok()) return frame::classifyErr(groups.error());
  if (groups->empty()) {
    ctx.out << i18n::T("models.no_groups") << "\n";
    return {};
  }
  std::vector<const api::GroupInfo*> sorted;
  for (const auto& [_, g] : *groups) sorted.push_back(&g);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->Name != b->Name ? a->Name < b->Name : a->ID < b->ID; });
  ctx.out << base::goSprintf("%d routing group(s):\n", {sorted.size()});
  for (const auto* g : sorted) {
    ctx.out << "  " << base::padCells(frame::clean(g->Name), 24) << "  id=" << base::padCells(frame::clean(g->ID), 12)
            << "  ratio=" << base::padCells(frame::clean(ratioText(g->Ratio)), 6) << "  "
            << (g->Usable ? "usable" : "unavailable") << "\n";
  }
  return {};
}

}  // namespace

Error Run(Context& ctx, const Words& words) {
  frame::Package pkg{.word = "models",
                     .path = "tollvane models",
                     .usageKey = "models.usage",
                     .subs = {{"list", runList}, {"pricing", runPricing}, {"groups", runGroups}},
                     .noWord = [](Context& c) { return runList(c, {}); }};
  return frame::dispatch(ctx, words, pkg);
}

}  // namespace tollvane::cmd::models
