// `tollvane inbox notify`: the service's in-app notifications.
#include "base/flags.h"
#include "base/gofmt.h"
#include "cli/cmd/frame/frame.h"
#include "cli/cmd/inbox/inbox.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd::inbox {

namespace {

using app::Context;
using app::Words;
using base::Error;

constexpr std::size_t kBodyRunes = 120;

// The first 120 code points, and "…" when the text was longer.
std::string cutBody(const std::string& text) {
  std::size_t i = 0, runes = 0;
  while (i < text.size() && runes < kBodyRunes) {
    i += base::decodeRune(text, i).size;
    ++runes;
  }
  return i < text.size() ? text.substr(0, i) + "…" : text;
}

Error runList(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "notify list");
  bool* unread = fs.Bool("unread", false, "only unread rows");
  std::int64_t* page = fs.Int("page", 0, "1-based page");
  std::int64_t* limit = fs.Int("limit", 20, "page size");
  auto c = frame::parsedClient(ctx, fs, words);
  if (!c.ok()) return c.error();
  auto list = api::ListNotifications(*c, ctx.call(), *unread, *page, *limit);
  if (!list.ok()) return frame::classifyErr(list.error());
  if (list->Items.empty()) {
    ctx.out << i18n::T(*unread ? "notify.no_unread" : "notify.no_rows") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("common.rows_of_total", {list->Items.size(), list->Total}) << "\n";
  for (const api::Notification& n : list->Items) {
    std::string title = frame::clean(n.Title);
    if (title.empty()) title = frame::clean(n.Type);
    ctx.out << base::goSprintf("  %s [#%d] %s  %s\n",
                               {n.ReadAt == 0 ? "•" : " ", n.ID, frame::shortDateTime(n.CreatedAt), title});
    if (!n.Body.empty()) ctx.out << "        " << cutBody(frame::clean(n.Body)) << "\n";
  }
  return {};
}

Error runNotifyCount(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "notify count");
  auto c = frame::parsedClient(ctx, fs, words);
  if (!c.ok()) return c.error();
  auto n = api::NotificationUnreadCount(*c, ctx.call());
  if (!n.ok()) return frame::classifyErr(n.error());
  ctx.out << i18n::Tf("notify.unread_count", {*n}) << "\n";
  return {};
}

Error runNotifyRead(Context& ctx, const Words& words) {
  if (words.empty()) return Error::New("usage: tollvane inbox notify read <id>");
  if (words.size() > 1) return base::errorf("expected %d positional argument(s), got %d", {1, words.size()});
  auto id = frame::positiveInt(words[0]);
  if (!id) return base::errorf("invalid id %q", {words[0]});
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  if (Error e = api::MarkNotificationRead(*c, ctx.call(), *id)) return frame::classifyErr(e);
  ctx.out << i18n::Tf("notify.marked_read", {*id}) << "\n";
  return {};
}

Error runReadAll(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "notify readall");
  auto c = frame::parsedClient(ctx, fs, words);
  if (!c.ok()) return c.error();
  auto n = api::MarkAllNotificationsRead(*c, ctx.call());
  if (!n.ok()) return frame::classifyErr(n.error());
  ctx.out << i18n::Tf("notify.marked_all", {*n}) << "\n";
  return {};
}

}  // namespace

Error RunNotify(Context& ctx, const Words& words) {
  frame::Package pkg{.word = "notify",
                     .path = "tollvane inbox notify",
                     .usageKey = "notify.usage",
                     .subs = {{"list", runList}, {"count", runNotifyCount}, {"read", runNotifyRead}, {"readall", runReadAll}},
                     .helpAsSecond = true,
                     .noWord = [](Context& c) { return runList(c, {}); }};
  return frame::dispatch(ctx, words, pkg);
}

}  // namespace tollvane::cmd::inbox
