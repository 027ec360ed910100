// `tollvane inbox dm`: threads, contacts and messages between two users.
#include "base/flags.h"
#include "base/gofmt.h"
#include "cli/cmd/frame/frame.h"
#include "cli/cmd/inbox/inbox.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/config/config.h"

namespace tollvane::cmd::inbox {

namespace {

using app::Context;
using app::Words;
using base::Error;
using frame::expectWords;

// The stored user id; 0 when it cannot be read (not an error here).
std::int64_t viewer(const Context& ctx) {
  auto creds = ctx.config.Load();
  return creds.ok() ? creds->UserID : 0;
}

// The word at `pos` as an id greater than 0.
base::Result<std::int64_t> parseInt(const Words& words, std::size_t pos, const char* name) {
  if (pos >= words.size()) return base::errorf("missing <%s>", {name});
  auto v = frame::positiveInt(words[pos]);
  if (!v) return base::errorf("invalid %s %q", {name, words[pos]});
  return *v;
}

Error runThreads(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "dm threads");
  std::int64_t* page = fs.Int("page", 0, "1-based page");
  std::int64_t* limit = fs.Int("limit", 20, "page size");
  auto c = frame::parsedClient(ctx, fs, words);
  if (!c.ok()) return c.error();
  auto threads = api::ListDMThreads(*c, ctx.call(), *page, *limit);
  if (!threads.ok()) return frame::classifyErr(threads.error());
  if (threads->Items.empty()) {
    ctx.out << i18n::T("dm.no_threads") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("dm.threads_of_total", {threads->Items.size(), threads->Total}) << "\n";
  const std::int64_t me = viewer(ctx);
  for (const api::DMThread& t : threads->Items) {
    const std::string unread = t.UnreadForViewer > 0 ? base::goSprintf("(%d)", {t.UnreadForViewer}) : " ";
    ctx.out << base::goSprintf("  %s [#%d] %s with %s\n",
                               {unread, t.ID, frame::shortDateTime(t.LastMessageAt), threadCounterpart(me, t)});
    if (!t.Subject.empty()) ctx.out << "        " << frame::clean(t.Subject) << "\n";
  }
  return {};
}

Error runContacts(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "dm contacts");
  auto c = frame::parsedClient(ctx, fs, words);
  if (!c.ok()) return c.error();
  auto contacts = api::ListDMContacts(*c, ctx.call());
  if (!contacts.ok()) return frame::classifyErr(contacts.error());
  if (contacts->empty()) {
    ctx.out << i18n::T("dm.no_contacts") << "\n";
    return {};
  }
  ctx.out << base::goSprintf("%d contact(s):\n", {contacts->size()});
  for (const auto& p : *contacts) ctx.out << base::goSprintf("  uid=%d  %s\n", {p.UserID, frame::clean(p.Username)});
  return {};
}

Error runCount(Context& ctx, const Words& words) {
  if (Error e = expectWords(words, 0)) return e;
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto n = api::DMUnreadCount(*c, ctx.call());
  if (!n.ok()) return frame::classifyErr(n.error());
  ctx.out << i18n::Tf("notify.unread_count", {*n}) << "\n";
  return {};
}

Error runOpen(Context& ctx, const Words& words) {
  if (Error e = expectWords(words, 1)) return e;
  auto peer = parseInt(words, 0, "other_user_id");
  if (!peer.ok()) return peer.error();
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto t = api::OpenDMThread(*c, ctx.call(), *peer);
  if (!t.ok()) return frame::classifyErr(t.error());
  ctx.out << base::goSprintf("Thread #%d  with %s\n", {t->ID, threadCounterpart(viewer(ctx), *t)});
  return {};
}

Error runMessages(Context& ctx, const Words& words) {
  auto thread = parseInt(words, 0, "thread_id");
  if (!thread.ok()) return thread.error();
  base::FlagSet fs = frame::flagSet(ctx, "dm messages");
  std::int64_t* after = fs.Int("after", 0, "message id (exclusive)");
  std::int64_t* limit = fs.Int("limit", 50, "page size");
  auto c = frame::parsedClient(ctx, fs, Words(words.begin() + 1, words.end()));
  if (!c.ok()) return c.error();
  auto messages = api::ListDMMessages(*c, ctx.call(), *thread, *after, *limit);
  if (!messages.ok()) return frame::classifyErr(messages.error());
  if (messages->empty()) {
    ctx.out << i18n::T("dm.no_messages") << "\n";
    return {};
  }
  const std::int64_t me = viewer(ctx);
  for (const api::DMMessage& m : *messages) {
    const char* dir = me <= 0 ? " " : (m.SenderID == me ? "→" : "←");
    ctx.out << base::goSprintf("  %s [#%d] %s  uid=%d: %s\n",
                               {dir, m.ID, frame::shortDateTime(m.CreatedAt), m.SenderID, frame::clean(m.Body)});
  }
  return {};
}

Error runSend(Context& ctx, const Words& words) {
  auto thread = parseInt(words, 0, "thread_id");
  if (!thread.ok()) return thread.error();
  if (words.size() < 2) return Error::New("usage: tollvane inbox dm send <thread_id> <body>");
  std::string body;
  for (std::size_t i = 1; i < words.size(); ++i) body += (i > 1 ? " " : "") + words[i];
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto m = api::SendDMMessage(*c, ctx.call(), *thread, body);
  if (!m.ok()) return frame::classifyErr(m.error());
  ctx.out << i18n::Tf("dm.sent_at", {m->ID, frame::dateTime(m->CreatedAt)}) << "\n";
  return {};
}

Error runRead(Context& ctx, const Words& words) {
  if (Error e = expectWords(words, 1)) return e;
  auto thread = parseInt(words, 0, "thread_id");
  if (!thread.ok()) return thread.error();
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  if (Error e = api::MarkDMRead(*c, ctx.call(), *thread)) return frame::classifyErr(e);
  ctx.out << i18n::Tf("dm.marked_read", {*thread}) << "\n";
  return {};
}

}  // namespace

std::string threadCounterpart(std::int64_t me, const api::DMThread& t) {
  const std::string a = base::goSprintf("uid=%d (%s)", {t.UserAID, frame::clean(t.UserAUsername)});
  const std::string b = base::goSprintf("uid=%d (%s)", {t.UserBID, frame::clean(t.UserBUsername)});
  if (me > 0 && me == t.UserAID) return b;
  if (me > 0 && me == t.UserBID) return a;
  return a + " ↔ " + b;
}

Error RunDM(Context& ctx, const Words& words) {
  frame::Package pkg{.word = "dm",
                     .path = "tollvane inbox dm",
                     .usageKey = "dm.usage",
                     .subs = {{"threads", runThreads},
                              {"contacts", runContacts},
                              {"count", runCount},
                              {"open", runOpen},
                              {"messages", runMessages},
                              {"send", runSend},
                              {"read", runRead}},
                     .helpAsSecond = true,
                     .noWord = [](Context& c) {
                       frame::printUsage(c, "dm.usage");
                       return Error::New("missing subcommand");
                     }};
  return frame::dispatch(ctx, words, pkg);
}

}  // namespace tollvane::cmd::inbox
