// The menu console of `tollvane admin`: pick an area, then an action; the
// action's collector asks for what it needs and the words it builds run
// through Run exactly as if they had been typed. Errors are printed and the
// pickers come back until the operator goes back out.
#include <algorithm>
#include <functional>
#include <ostream>

#include "base/strings.h"
#include "cli/cmd/admin/admin.h"
#include "cli/cmd/admin/output.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/cliout/service_failure.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"

namespace tollvane::cmd::admin {

using base::Error;
using base::Result;

namespace {

using Collector = std::function<Result<Words>(Context&)>;

struct consoleAction {
  std::string verb;
  std::string descKey;
  Collector collect;
};

struct consoleArea {
  std::string name;
  std::string descKey;
  std::vector<consoleAction> actions;  // empty: the area runs `leafArgs` at once
  Words leafArgs;
};

bool cancelled(const Error& e) { return base::is(e, cliprompt::ErrPickCancelled); }

void reportErr(Context& ctx, const Error& e) {
  if (!e || cancelled(e)) return;
  ctx.err << i18n::T("common.error_prefix") << ": " << cliout::FailureText(e) << "\n";
}

std::string pad(const std::string& s, std::size_t width) { return padName(s, width); }

std::string backRow(std::size_t width) {
  return pad(i18n::T("common.back"), width) + "  " + i18n::T("common.back_hint");
}

Result<std::string> promptRequired(Context& ctx, std::string_view key) {
  for (;;) {
    auto answer = ctx.prompter.line(i18n::T(key), "");
    if (!answer.ok()) return answer.error();
    std::string a = base::trimSpace(*answer);
    if (!a.empty()) return a;
  }
}

Result<std::string> promptOptional(Context& ctx, std::string_view key) {
  auto answer = ctx.prompter.lineOptional(i18n::T(key));
  if (!answer.ok()) return answer.error();
  return base::trimSpace(*answer);
}

Result<std::string> promptID(Context& ctx, std::string_view key) {
  for (;;) {
    auto answer = promptRequired(ctx, key);
    if (!answer.ok()) return answer.error();
    if (frame::positiveInt(*answer)) return *answer;
    ctx.out << i18n::T("admin.prompt.bad_id") << "\n";
  }
}

Result<std::string> promptChoice(Context& ctx, std::string_view titleKey, const std::vector<std::string>& choices) {
  auto i = ctx.prompter.pick(i18n::T(titleKey), choices, 0);
  if (!i.ok()) return i.error();
  return choices.at(static_cast<std::size_t>(*i));
}

Collector noArgs(Words words) {
  return [words = std::move(words)](Context&) -> Result<Words> { return words; };
}

Collector collectID(Words words) {
  return [words = std::move(words)](Context& ctx) -> Result<Words> {
    auto id = promptID(ctx, "admin.prompt.id");
    if (!id.ok()) return id.error();
    Words out = words;
    out.push_back(*id);
    return out;
  };
}

Collector collectSearch(std::string area) {
  return [area = std::move(area)](Context& ctx) -> Result<Words> {
    auto kw = promptRequired(ctx, "admin.prompt.keyword");
    if (!kw.ok()) return kw.error();
    return Words{area, "search", *kw};
  };
}

Result<Words> collectUserManage(Context& ctx) {
  auto id = promptID(ctx, "admin.prompt.id");
  if (!id.ok()) return id.error();
  auto action =
      promptChoice(ctx, "admin.prompt.user_action", {"enable", "disable", "delete", "promote_admin", "demote_admin"});
  if (!action.ok()) return action.error();
  return Words{"user", "manage", *id, "--action", *action};
}

Result<Words> collectChannelTag(Context& ctx) {
  auto name = promptRequired(ctx, "admin.prompt.name");
  if (!name.ok()) return name.error();
  auto state = promptChoice(ctx, "admin.prompt.state", {"enable", "disable"});
  if (!state.ok()) return state.error();
  return Words{"channel", "tag", *name, "--" + *state};
}

Result<Words> collectAbuseUpdate(Context& ctx) {
  auto id = promptID(ctx, "admin.prompt.id");
  if (!id.ok()) return id.error();
  auto status = promptRequired(ctx, "admin.prompt.status");
  if (!status.ok()) return status.error();
  auto note = promptOptional(ctx, "admin.prompt.note");
  if (!note.ok()) return note.error();
  Words out = {"abuse", "update", *id, "--status", *status};
  if (!note->empty()) out.insert(out.end(), {"--note", *note});
  return out;
}

Result<Words> collectRedemptionCreate(Context& ctx) {
  auto name = promptRequired(ctx, "admin.prompt.name");
  if (!name.ok()) return name.error();
  auto quota = promptRequired(ctx, "admin.prompt.quota");
  if (!quota.ok()) return quota.error();
  auto count = promptOptional(ctx, "admin.prompt.count");
  if (!count.ok()) return count.error();
  auto expires = promptOptional(ctx, "admin.prompt.expires");
  if (!expires.ok()) return expires.error();
  Words out = {"redemption", "create", "--name", *name, "--quota", *quota};
  if (!count->empty()) out.insert(out.end(), {"--count", *count});
  if (!expires->empty()) out.insert(out.end(), {"--expires", *expires});
  return out;
}

Result<Words> collectRedemptionUpdate(Context& ctx) {
  auto id = promptID(ctx, "admin.prompt.id");
  if (!id.ok()) return id.error();
  Words out = {"redemption", "update", *id};
  for (const auto& [key, option] : std::vector<std::pair<std::string, std::string>>{
           {"admin.prompt.name", "--name"}, {"admin.prompt.quota", "--quota"}, {"admin.prompt.expires", "--expires"}}) {
    auto answer = promptOptional(ctx, key);
    if (!answer.ok()) return answer.error();
    if (!answer->empty()) out.insert(out.end(), {option, *answer});
  }
  return out;
}

Result<Words> collectRedemptionStatus(Context& ctx) {
  auto id = promptID(ctx, "admin.prompt.id");
  if (!id.ok()) return id.error();
  auto state = promptChoice(ctx, "admin.prompt.state", {"enable", "disable"});
  if (!state.ok()) return state.error();
  return Words{"redemption", "status", *id, *state};
}

std::vector<consoleArea> consoleAreas() {
  return {
      {"marketplace",
       "admin.area.marketplace",
       {{"status", "admin.act.marketplace_status", noArgs({"marketplace", "status"})},
        {"on", "admin.act.on", noArgs({"marketplace", "on"})},
        {"off", "admin.act.off", noArgs({"marketplace", "off"})}},
       {}},
      {"user",
       "admin.area.user",
       {{"list", "admin.act.list", noArgs({"user", "list"})},
        {"search", "admin.act.search", collectSearch("user")},
        {"show", "admin.act.show", collectID({"user", "show"})},
        {"manage", "admin.act.manage", collectUserManage},
        {"delete", "admin.act.delete", collectID({"user", "delete"})}},
       {}},
      {"channel",
       "admin.area.channel",
       {{"test", "admin.act.test", collectID({"channel", "test"})}, {"tag", "admin.act.tag", collectChannelTag}},
       {}},
      {"log", "admin.area.log", {}, {"log", "tail"}},
      {"abuse",
       "admin.area.abuse",
       {{"list", "admin.act.list", noArgs({"abuse", "list"})},
        {"show", "admin.act.show", collectID({"abuse", "show"})},
        {"update", "admin.act.update", collectAbuseUpdate}},
       {}},
      {"audit", "admin.area.audit", {}, {"audit"}},
      {"redemption",
       "admin.area.redemption",
       {{"list", "admin.act.list", noArgs({"redemption", "list"})},
        {"search", "admin.act.search", collectSearch("redemption")},
        {"show", "admin.act.show", collectID({"redemption", "show"})},
        {"create", "admin.act.create", collectRedemptionCreate},
        {"update", "admin.act.update", collectRedemptionUpdate},
        {"status", "admin.act.status", collectRedemptionStatus},
        {"delete", "admin.act.delete", collectID({"redemption", "delete"})},
        {"clear-invalid", "admin.act.clear_invalid", noArgs({"redemption", "clear-invalid"})}},
       {}},
  };
}

// Each row: the word padded to the longest word, two blanks, the description;
// the back row last.
template <class T, class WordOf, class KeyOf>
std::vector<std::string> labels(const std::vector<T>& items, WordOf word, KeyOf key) {
  std::size_t width = 0;
  for (const T& it : items) width = std::max(width, textWidth(word(it)));
  std::vector<std::string> rows;
  for (const T& it : items) rows.push_back(pad(word(it), width) + "  " + i18n::T(key(it)));
  rows.push_back(backRow(width));
  return rows;
}

void runArea(Context& ctx, const consoleArea& area) {
  const std::vector<std::string> rows = labels(
      area.actions, [](const consoleAction& a) { return a.verb; }, [](const consoleAction& a) { return a.descKey; });
  for (;;) {
    auto pick = ctx.prompter.pick(i18n::Tf("admin.console.title_action", {area.name}), rows, 0);
    if (!pick.ok() || static_cast<std::size_t>(*pick) >= area.actions.size()) return;
    const consoleAction& action = area.actions[static_cast<std::size_t>(*pick)];
    auto words = action.collect(ctx);
    if (!words.ok()) {
      reportErr(ctx, words.error());
      continue;
    }
    reportErr(ctx, Run(ctx, *words));
  }
}

}  // namespace

Error runConsole(Context& ctx) {
  const std::vector<consoleArea> areas = consoleAreas();
  const std::vector<std::string> rows = labels(
      areas, [](const consoleArea& a) { return a.name; }, [](const consoleArea& a) { return a.descKey; });
  for (;;) {
    auto pick = ctx.prompter.pick(i18n::T("admin.console.title_area"), rows, 0);
    if (!pick.ok() || static_cast<std::size_t>(*pick) >= areas.size()) return {};
    const consoleArea& area = areas[static_cast<std::size_t>(*pick)];
    if (area.actions.empty()) {
      reportErr(ctx, Run(ctx, area.leafArgs));
    } else {
      runArea(ctx, area);
    }
  }
}

}  // namespace tollvane::cmd::admin
