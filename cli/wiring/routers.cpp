/*
 * Splits the words after a command group into a sub-command and its arguments, then calls the
 * matching svc function. The account, stats, market, inbox, version and auth groups share one
 * table-driven lookup, while wallet and mcp pick their words by hand. A handler's error goes back
 * to the caller unchanged. The functions at the end serve the interactive menus: headers print a
 * state, and menu builders look at the current session or proxy to choose their rows.
 */
#include "cli/wiring/routers.h"

#include <ostream>

#include "base/flags.h"
#include "base/gofmt.h"
#include "cli/wiring/services.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/version/version.h"
#include "sdk/config/config.h"

namespace tollvane::app {

namespace {

// Drops the word that chose the route. The offset is 0 for an empty list, as begin() + 1 would
// then point past the end.
Words rest(const Words& w) { return Words(w.begin() + (w.empty() ? 0 : 1), w.end()); }

// The shared shape of a router: no words or a help word prints the usage key;
// an unknown word prints it too and fails with the unknown-sub key.
struct Route {
  const char* word;
  RunFunc run;
  // With true the handler sees the matched word: "account info x" gives svc::user {info, x}. With
  // false, "account user info x" gives it {info, x} as well, so both spellings reach the same
  // code.
  bool passAll;  // hand over all words instead of the rest
};

// Tries the routes in order and runs the first whose word equals words[0]. The match is exact, so
// a prefix or another letter case counts as unknown. Asking for help succeeds, while an unknown
// word returns an error.
base::Error route(Context& ctx, const Words& words, std::initializer_list<Route> routes, const char* usageKey,
                  const char* unknownKey) {
  if (words.empty() || isHelpWord(words[0])) {
    ctx.out << i18n::T(usageKey) << "\n";
    return {};
  }
  for (const auto& r : routes) {
    if (words[0] == r.word) {
      // Named so that it lives until the handler returns; a temporary would be gone before the
      // call.
      SubcommandScope sub(ctx, r.word);
      return r.run(ctx, r.passAll ? words : rest(words));
    }
  }
  ctx.out << i18n::T(usageKey) << "\n";
  return base::Error::New(i18n::Tf(unknownKey, {words[0]}));
}

}  // namespace

base::Error walletRun(Context& ctx, const Words& words) {
  // All other words, a help word or none included, go to svc::wallet whole, so their usage text
  // and errors come from there.
  if (!words.empty() && words[0] == "topup") {
    SubcommandScope sub(ctx, "topup");
    return svc::topup(ctx, rest(words));
  }
  return svc::wallet(ctx, words);
}

base::Error accountRun(Context& ctx, const Words& words) {
  return route(ctx, words,
               {{"info", svc::user, true},
                {"2fa", svc::user, true},
                {"aff", svc::user, true},
                {"oauth", svc::user, true},
                {"passwd", svc::user, true},
                {"update", svc::user, true},
                {"passkey", svc::user, true},
                {"setting", svc::user, true},
                {"user", svc::user, false},
                {"self", svc::subscription, true},
                {"plans", svc::subscription, true},
                {"preference", svc::subscription, true},
                {"subscription", svc::subscription, false}},
               "account.usage", "account.unknown_sub");
}

base::Error statsRun(Context& ctx, const Words& words) {
  return route(ctx, words,
               {{"usage", svc::usage, false},
                {"log", svc::log, false},
                {"perf", svc::perf, false},
                {"upstream", svc::upstream, false}},
               "stats.usage", "stats.unknown_sub");
}

base::Error marketRun(Context& ctx, const Words& words) {
  return route(ctx, words,
               {{"demand", svc::demand, false}, {"dispute", svc::dispute, false}, {"report", svc::report, false}},
               "market.usage", "market.unknown_sub");
}

base::Error inboxRun(Context& ctx, const Words& words) {
  return route(ctx, words, {{"notify", svc::notify, false}, {"dm", svc::dm, false}}, "inbox.usage",
               "inbox.unknown_sub");
}

base::Error versionRun(Context& ctx, const Words& words) {
  // Tested first because route() would answer an empty list with the usage text.
  if (words.empty()) return Version(ctx, {});
  return route(ctx, words, {{"update", svc::update, false}, {"uninstall", svc::uninstall, false}}, "version.usage",
               "version.unknown_sub");
}

base::Error Auth(Context& ctx, const Words& words) {
  return route(ctx, words,
               {{"login", svc::login, false},
                {"logout", svc::logout, false},
                {"status", svc::status, false},
                {"avatar", svc::avatarMachine, false},
                {"overview", svc::overviewMachine, false},
                {"referral", svc::referralMachine, false},
                {"credential", svc::credential, false},
                {"diagnostic-chat", svc::diagnosticChatMachine, false}},
               "auth.usage", "auth.unknown_sub");
}

base::Error runMCP(Context& ctx, const Words& words) {
  if (words.empty()) {
    // Without words the console decides: an interactive one gets the sub-command picker, while an
    // AI client that talks over pipes gets the server.
    if (ctx.interactive()) {
      const Command* row = findCommand("mcp");
      return svc::dispatchInteractive(ctx, words, *row);
    }
    return svc::mcpServe(ctx);
  }
  const std::string& w = words[0];
  if (isHelpWord(w)) {
    ctx.out << "tollvane mcp — MCP server for AI CLIs\n\nUSAGE\n"
               "  tollvane mcp                    run the stdio MCP server (for AI clients)\n"
               "  tollvane mcp install [client]   register tollvane with a client (claude/codex/gemini/librefang)\n"
               "  tollvane mcp uninstall [client] remove the registration\n"
               "  tollvane mcp status             show which clients have tollvane registered\n";
    return {};
  }
  for (const auto& [word, run] : {std::pair<const char*, RunFunc>{"status", svc::mcpStatus},
                                  {"install", svc::mcpInstall},
                                  {"uninstall", svc::mcpUninstall}}) {
    if (w != word) continue;
    SubcommandScope sub(ctx, w);
    return run(ctx, rest(words));
  }
  // The hint goes to the error stream, so a client reading standard output sees nothing of it.
  ctx.err << "Try 'tollvane mcp install' to register, 'tollvane mcp uninstall' to remove, 'tollvane mcp status' to "
             "check, or 'tollvane mcp' (no args) to run the server.\n";
  return base::errorf("unknown 'mcp' subcommand %q", {w});
}

base::Error Version(Context& ctx, const Words& words) {
  base::FlagSet fs("version");
  // Flag messages go to the error stream, which keeps standard output to the single version line.
  fs.setOutput(&ctx.err);
  if (base::Error e = fs.Parse(words)) return e;
  if (base::Error e = base::noPositional(fs.Args())) return e;
  const auto r = version::Resolve();
  ctx.out << base::goSprintf("tollvane %s (commit %s)\n", {r.version, r.commit});
  return {};
}

void authHeader(Context& ctx) {
  if (base::Error e = svc::status(ctx, {})) ctx.out << cliout::Sanitize(e.message()) << "\n";
}

// Offers exactly one row. Logout needs credentials that load and a session the service does not
// reject. A failed load skips the service call and leads to login, as does a rejected session.
std::vector<Subcommand> authMenuSubs(Context& ctx) {
  // A relay-key session (no user id) counts as signed in.
  if (auto c = ctx.config.Load(); c.ok() && !svc::sessionRejected(ctx, *c))
    return {{"logout", "Remove this device's credentials", {"logout"}}};
  return {{"login", "Authenticate this device with Tollvane", {"login"}}};
}

// The result is dropped, since a header has no way to hand an error on.
void proxyHeader(Context& ctx) { (void)svc::proxy(ctx, {"status"}); }

std::vector<Subcommand> proxyMenuSubs(Context& ctx) {
  std::vector<Subcommand> rows;
  if (svc::proxyIsRunning(ctx)) rows.push_back({"stop", "Stop the running proxy (uses PID file)", {"stop"}});
  else rows.push_back({"start", "Run the sanitizer proxy (asks background vs foreground)", {"start"}});
  rows.push_back({"configure", "Interactive detector + custom-pattern setup", {"configure"}});
  return rows;
}

// Passing the status word keeps runMCP out of its no-words branch, which would start the server or
// open the picker.
void mcpHeader(Context& ctx) { (void)runMCP(ctx, {"status"}); }

void versionHeader(Context& ctx) { (void)Version(ctx, {}); }

}  // namespace tollvane::app
