// `tollvane admin user`: list, search, show, manage and delete accounts.
#include <ostream>

#include "base/flags.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/admin/admin.h"
#include "cli/cmd/admin/output.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"
#include "sdk/api/admin_users.h"

namespace tollvane::cmd::admin {

using base::Error;

namespace {

// Without --page the service is sent page 0, and a page that comes back with no items prints the
// no-matches text whatever Total says. quotaPerUnit is called only once there are rows to print,
// so an empty page ends after the list call.
Error userList(Context& ctx, const Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "admin user list");
  std::int64_t* page = fs.Int("page", 0, "1-based page");
  std::int64_t* limit = fs.Int("limit", 20, "page size");
  auto c = frame::parsedClient(ctx, fs, words);
  if (!c.ok()) return c.error();
  auto list = api::AdminListUsers(*c, ctx.call(), *page, *limit);
  if (!list.ok()) return frame::classifyErr(list.error());
  if (list->Items.empty()) {
    ctx.out << i18n::T("admin.user.no_matches") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("admin.common.rows_total", {list->Items.size(), list->Total}) << "\n";
  printUserRows(ctx, list->Items, true, quotaPerUnit(ctx, *c));
  return {};
}

// Takes exactly one keyword, so a search text with spaces has to arrive as a single word. Unlike
// userList it hands printUserRows false and 0, and so never calls quotaPerUnit.
Error userSearch(Context& ctx, const Words& words) {
  if (words.empty()) return Error::New("usage: tollvane admin user search <keyword>");
  if (Error e = expectWords(words, 1)) return e;
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto rows = api::AdminSearchUsers(*c, ctx.call(), words[0]);
  if (!rows.ok()) return frame::classifyErr(rows.error());
  if (rows->empty()) {
    ctx.out << i18n::T("admin.user.no_matches") << "\n";
    return {};
  }
  ctx.out << i18n::Tf("admin.common.matches", {rows->size()}) << "\n";
  printUserRows(ctx, *rows, false, 0);
  return {};
}

// The id is parsed before a client is built, so a malformed one fails without any call to the
// service.
Error userShow(Context& ctx, const Words& words) {
  if (words.empty()) return Error::New("usage: tollvane admin user show <id>");
  if (Error e = expectWords(words, 1)) return e;
  auto id = parseID(words[0]);
  if (!id.ok()) return id.error();
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto u = api::AdminGetUser(*c, ctx.call(), *id);
  if (!u.ok()) return frame::classifyErr(u.error());
  printUserDetail(ctx, *u, quotaPerUnit(ctx, *c));
  return {};
}

// The id must be the first word and the flags follow it: "42 --action disable" gives id 42 and
// leaves "--action disable" for the flag set. Putting a flag first makes parseID read the flag as
// the id.
Error userManage(Context& ctx, const Words& words) {
  if (words.empty()) return Error::New("usage: tollvane admin user manage <id> --action <verb> [--value N]");
  auto id = parseID(words[0]);
  if (!id.ok()) return id.error();
  base::FlagSet fs = frame::flagSet(ctx, "admin user manage");
  std::string* action = fs.String("action", "", "enable / disable / delete / promote_admin / demote_admin");
  std::int64_t* value = fs.Int("value", 0, "action-specific value");
  std::string* mode = fs.String("mode", "", "action-specific mode string");
  bool* yes = fs.Bool("y", false, "skip confirmation for destructive actions");
  // The empty check above guarantees a first word, so begin() + 1 is valid even when nothing
  // follows the id.
  if (Error e = frame::parseNoPositional(fs, Words(words.begin() + 1, words.end()))) return e;
  if (action->empty()) return Error::New("--action is required");
  // The verb goes to the service as typed, but "DELETE" is as destructive as
  // "delete": the question is asked for any spelling.
  if (base::toLowerASCII(*action) == "delete") {
    auto go = confirmDestructive(ctx, *yes, i18n::Tf("admin.user.delete_confirm", {*id}));
    // An empty Error means success here, so answering no ends the command normally with nothing
    // sent. Only a failure of the question itself is returned as an error.
    if (!go.ok() || !*go) return go.ok() ? Error() : go.error();
  }
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  // Value and mode are sent even when their flags were not given, as 0 and an empty string. The
  // verb is not checked against the list in the flag's help text, so an unknown one is left to the
  // service to judge.
  if (Error e = api::AdminManageUser(*c, ctx.call(), {*id, *action, *value, *mode}))
    return frame::classifyErr(e);
  ctx.out << style::Color(i18n::Tf("admin.user.action_applied", {*action, *id}), style::OK) << "\n";
  return {};
}

// Has the same word order as userManage, id first and then flags, and asks the same question as
// its delete action. The client is built only after the answer, so a declined deletion reaches no
// service.
Error userDelete(Context& ctx, const Words& words) {
  if (words.empty()) return Error::New("usage: tollvane admin user delete <id> [-y]");
  auto id = parseID(words[0]);
  if (!id.ok()) return id.error();
  base::FlagSet fs = frame::flagSet(ctx, "admin user delete");
  bool* yes = fs.Bool("y", false, "skip confirmation");
  if (Error e = frame::parseNoPositional(fs, Words(words.begin() + 1, words.end()))) return e;
  auto go = confirmDestructive(ctx, *yes, i18n::Tf("admin.user.delete_confirm", {*id}));
  if (!go.ok() || !*go) return go.ok() ? Error() : go.error();
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  if (Error e = api::AdminDeleteUser(*c, ctx.call(), *id)) return frame::classifyErr(e);
  ctx.out << style::Color(i18n::Tf("admin.user.deleted", {*id}), style::OK) << "\n";
  return {};
}

}  // namespace

// Each handler reads words[0] as its own first argument, so the verb must already be removed when
// it is called. A new verb needs an entry in this table and in the usage text.
Error adminUser(Context& ctx, const Words& words) {
  return dispatchVerbs(
      ctx, words, "usage: tollvane admin user {list|search|show|manage|delete}", "unknown 'admin user' subcommand %q",
      {{"list", userList}, {"search", userSearch}, {"show", userShow}, {"manage", userManage}, {"delete", userDelete}});
}

}  // namespace tollvane::cmd::admin
