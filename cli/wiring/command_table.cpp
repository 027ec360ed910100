#include "cli/wiring/command_table.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <utility>

#include "cli/wiring/routers.h"
#include "cli/wiring/services.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"

namespace tollvane::app {

namespace {

// Static sub-menu rows from their names and descriptions: a row's args are
// its name split at blanks. Built straight into the vector, since the rows of
// an initializer list could only be copied out of it.
std::vector<Subcommand> subs(std::initializer_list<std::pair<std::string_view, std::string_view>> rows) {
  std::vector<Subcommand> out;
  out.reserve(rows.size());
  for (const auto& [name, desc] : rows) {
    Subcommand& row = out.emplace_back(Subcommand{std::string(name), std::string(desc), {}});
    for (std::size_t from = 0; from <= name.size();) {
      const std::size_t blank = std::min(name.find(' ', from), name.size());
      if (blank > from) row.args.emplace_back(name.substr(from, blank - from));
      from = blank + 1;
    }
  }
  return out;
}

std::vector<Command> buildTable() {
  std::vector<Command> t;
  t.reserve(24);
  auto add = [&](Command c) { t.push_back(std::move(c)); };

  Command auth{.name = "auth", .desc = "Sign in / out, session status"};
  auth.headerFn = authHeader;
  auth.subsFn = authMenuSubs;
  auth.run = Auth;
  add(std::move(auth));

  add(Command{.name = "wallet",
              .desc = "Top-up · payment history · methods · redemption keys",
              .requireLogin = true,
              .subs = subs({{"topup", "Add funds in the dashboard (signed-in link)"},
                            {"history", "Payment history"},
                            {"info", "Balance and payment methods"}}),
              .run = walletRun});
  add(Command{.name = "checkin",
              .desc = "Claim today's daily-grant quota",
              .requireLogin = true,
              .subs = subs({{"claim", "Claim today's reward"}, {"status", "Today's check-in status"}}),
              .run = svc::checkin});
  add(Command{.name = "feedback",
              .desc = "Send a bug report or feature request to the team",
              .requireLogin = true,
              .run = svc::feedback});
  add(Command{.name = "account",
              .desc = "Profile / 2FA / aff · subscription plans / billing",
              .requireLogin = true,
              .subs = subs({{"info", "Profile"},
                            {"2fa", "Two-factor authentication"},
                            {"aff", "Referral link and rewards"},
                            {"plans", "Subscription plans"},
                            {"self", "Your subscription"}}),
              .run = accountRun});
  add(Command{.name = "use",
              .desc = "Launch a third-party CLI (claude / codex / opencode / gemini / grok / qwen-code / kimi-code / "
                      "hermes) via Tollvane",
              .requireLogin = true,
              .run = svc::use});
  add(Command{.name = "token",
              .desc = "Manage relay API tokens (list / create / key / revoke / …)",
              .requireLogin = true,
              .subs = subs({{"list", "List relay API tokens"}, {"switch", "Choose the relay key tools use"}}),
              .run = svc::token});
  add(Command{.name = "stats",
              .desc = "Usage / request log / model perf / upstream health",
              .subs = subs({{"usage", "Quota usage by day or model"},
                            {"log list", "Recent requests"},
                            {"log stat", "Request statistics"},
                            {"log summary", "Request summary"},
                            {"perf", "Model performance"},
                            {"upstream", "Upstream health"}}),
              .run = statsRun});
  add(Command{.name = "models",
              .desc = "Model catalog: list / pricing / groups",
              .requireLogin = true,
              .subs = subs({{"list", "Available models"}, {"pricing", "Model prices"}, {"groups", "Routing groups"}}),
              .run = svc::models});
  add(Command{.name = "market",
              .desc = "Demand posts · disputes · abuse reports",
              .requireLogin = true,
              .subs = subs({{"demand list", "Open demand posts"},
                            {"demand my", "Your demand posts"},
                            {"dispute my", "Your disputes"},
                            {"report", "Report abuse"}}),
              .run = marketRun});
  add(Command{.name = "inbox",
              .desc = "In-app notifications · direct messages",
              .requireLogin = true,
              .subs = subs({{"notify list", "Notifications"},
                            {"notify count", "Unread notifications"},
                            {"notify readall", "Mark all notifications read"},
                            {"dm threads", "Message threads"},
                            {"dm contacts", "Contacts"},
                            {"dm count", "Unread messages"}}),
              .run = inboxRun});
  add(Command{
      .name = "seller",
      .desc = "Channel-marketplace seller commands",
      .requireLogin = true,
      .subs = subs({{"list", "Your channels"}, {"setup", "Set up a channel"}, {"withdraw", "Withdraw earnings"}}),
      .run = svc::seller});
  add(Command{.name = "edge",
              .desc = "BYO-GPU supplier agent (docker + ollama)",
              .requireLogin = true,
              .subs = subs({{"register", "Register this machine"},
                            {"list", "Your nodes"},
                            {"status", "Node status"},
                            {"start", "Start the node"},
                            {"stop", "Stop the node"},
                            {"logs", "Node logs"},
                            {"models", "Served models"},
                            {"update", "Update the node"},
                            {"rename", "Rename the node"},
                            {"pause", "Pause serving"},
                            {"resume", "Resume serving"},
                            {"remove", "Remove the node"}}),
              .run = svc::edge});
  add(Command{.name = "admin",
              .desc = "Operator commands",
              .adminOnly = true,
              .requireLogin = true,
              .selfMenu = true,
              .run = svc::admin});

  Command proxy{.name = "proxy", .desc = "Local sanitizer proxy (privacy filter for SDK requests)"};
  proxy.headerFn = proxyHeader;
  proxy.subsFn = proxyMenuSubs;
  proxy.run = svc::proxy;
  add(std::move(proxy));

  add(Command{.name = "computer", .desc = "Read and control macOS apps through accessibility", .run = svc::computer});

  Command mcp{
      .name = "mcp",
      .desc = "MCP server for AI CLIs (Claude Code / Codex / Gemini)",
      .subs = subs({{"install", "Register tollvane with an AI client"}, {"uninstall", "Remove the registration"}})};
  mcp.headerFn = mcpHeader;
  mcp.run = runMCP;
  add(std::move(mcp));

  add(Command{.name = "doctor", .desc = "Self-check (creds, gateway, sanitizer, tools)", .run = svc::doctor});
  add(Command{
      .name = "events", .desc = "Subscribe to the live event stream (SSE)", .requireLogin = true, .run = svc::events});
  add(Command{.name = "settings", .desc = "View / change CLI preferences (language, …)", .run = svc::settings});
  add(Command{.name = "artifacts",
              .desc = "Publish and manage self-contained HTML reports",
              .requireLogin = true,
              .run = svc::artifacts});

  Command version{.name = "version",
                  .aliases = {"--version", "-v"},
                  .desc = "Build version · update · uninstall",
                  .subs = subs({{"update", "Update tollvane"}, {"uninstall", "Remove tollvane and its data"}})};
  version.headerFn = versionHeader;
  version.run = versionRun;
  add(std::move(version));
  return t;
}

}  // namespace

const std::vector<Command>& commands() {
  // Never torn down: at exit the process would otherwise free some three
  // hundred strings, vectors and functions one by one just before the system
  // takes back its memory whole.
  static const auto* table = new std::vector<Command>(buildTable());
  return *table;
}

const Command* findCommand(std::string_view word) { return findCommandIn(commands(), word); }

const Command* findCommandIn(const std::vector<Command>& table, std::string_view word) {
  for (const auto& c : table) {
    if (c.name == word) return &c;
    for (const auto& a : c.aliases)
      if (a == word) return &c;
  }
  return nullptr;
}

std::string commandGroup(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> groups = {
      {"auth", "account"},
      {"account", "account"},
      {"wallet", "account"},
      {"checkin", "account"},
      {"use", "api"},
      {"token", "api"},
      {"models", "api"},
      {"stats", "api"},
      {"market", "marketplace"},
      {"inbox", "marketplace"},
      {"seller", "marketplace"},
      {"edge", "marketplace"},
      {"admin", "admin"},
  };
  auto it = groups.find(name);
  return it == groups.end() ? "tools" : it->second;
}

const std::vector<std::string>& menuSectionOrder() {
  static const std::vector<std::string> order = {"account", "api", "marketplace", "tools", "admin"};
  return order;
}

std::string groupTitle(std::string_view group) {
  const std::string key = "launcher.group." + std::string(group);
  std::string t = i18n::T(key);
  return t == key ? std::string(group) : t;
}

std::string commandDesc(const Command& c) {
  const std::string key = "launcher.desc." + c.name;
  std::string t = i18n::T(key);
  return style::Emph(t == key ? c.desc : t);
}

}  // namespace tollvane::app
