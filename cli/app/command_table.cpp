#include "cli/app/command_table.h"

#include <map>

#include "cli/app/routers.h"
#include "cli/app/services.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"
#include "cli/internal/tools/strutil.h"

namespace tollvane::app {

namespace {

// Static sub-menu rows: args are the name split at blanks.
Subcommand sub(std::string name, std::string desc) {
  Words args = tools::splitFields(name, " ");
  return Subcommand{std::move(name), std::move(desc), std::move(args)};
}

std::vector<Command> buildTable() {
  std::vector<Command> t;
  auto add = [&](Command c) { t.push_back(std::move(c)); };

  Command auth{.name = "auth", .desc = "Sign in / out, session status"};
  auth.headerFn = authHeader;
  auth.subsFn = authMenuSubs;
  auth.run = Auth;
  add(std::move(auth));

  add(Command{.name = "wallet",
              .desc = "Top-up · payment history · methods · redemption keys",
              .requireLogin = true,
              .subs = {sub("topup", "Add funds in the dashboard (signed-in link)"), sub("history", "Payment history"),
                       sub("info", "Balance and payment methods")},
              .run = walletRun});
  add(Command{.name = "checkin",
              .desc = "Claim today's daily-grant quota",
              .requireLogin = true,
              .subs = {sub("claim", "Claim today's reward"), sub("status", "Today's check-in status")},
              .run = svc::checkin});
  add(Command{.name = "feedback",
              .desc = "Send a bug report or feature request to the team",
              .requireLogin = true,
              .run = svc::feedback});
  add(Command{
      .name = "account",
      .desc = "Profile / 2FA / aff · subscription plans / billing",
      .requireLogin = true,
      .subs = {sub("info", "Profile"), sub("2fa", "Two-factor authentication"), sub("aff", "Referral link and rewards"),
               sub("plans", "Subscription plans"), sub("self", "Your subscription")},
      .run = accountRun});
  add(Command{.name = "use",
              .desc = "Launch a third-party CLI (claude / codex / opencode / gemini / grok / qwen-code / kimi-code / "
                      "hermes) via Tollvane",
              .requireLogin = true,
              .run = svc::use});
  add(Command{.name = "token",
              .desc = "Manage relay API tokens (list / create / key / revoke / …)",
              .requireLogin = true,
              .subs = {sub("list", "List your tokens (masked keys)"),
                       sub("switch", "Choose the default API key used by the CLI")},
              .run = svc::token});
  add(Command{.name = "stats",
              .desc = "Usage / request log / model perf / upstream health",
              .subs = {sub("usage", "Quota usage by day or model"), sub("log list", "Recent requests"),
                       sub("log stat", "Request statistics"), sub("log summary", "Request summary"),
                       sub("perf", "Model performance"), sub("upstream", "Upstream health")},
              .run = statsRun});
  add(Command{
      .name = "models",
      .desc = "Model catalog: list / pricing / groups",
      .requireLogin = true,
      .subs = {sub("list", "Available models"), sub("pricing", "Model prices"), sub("groups", "Routing groups")},
      .run = svc::models});
  add(Command{.name = "market",
              .desc = "Demand posts · disputes · abuse reports",
              .requireLogin = true,
              .subs = {sub("demand list", "Open demand posts"), sub("demand my", "Your demand posts"),
                       sub("dispute my", "Your disputes"), sub("report", "Report abuse")},
              .run = marketRun});
  add(Command{.name = "inbox",
              .desc = "In-app notifications · direct messages",
              .requireLogin = true,
              .subs = {sub("notify list", "Notifications"), sub("notify count", "Unread notifications"),
                       sub("notify readall", "Mark all notifications read"), sub("dm threads", "Message threads"),
                       sub("dm contacts", "Contacts"), sub("dm count", "Unread messages")},
              .run = inboxRun});
  add(Command{
      .name = "seller",
      .desc = "Channel-marketplace seller commands",
      .requireLogin = true,
      .subs = {sub("list", "Your channels"), sub("setup", "Set up a channel"), sub("withdraw", "Withdraw earnings")},
      .run = svc::seller});
  add(Command{
      .name = "edge",
      .desc = "BYO-GPU supplier agent (docker + ollama)",
      .requireLogin = true,
      .subs = {sub("register", "Register this machine"), sub("list", "Your nodes"), sub("status", "Node status"),
               sub("start", "Start the node"), sub("stop", "Stop the node"), sub("logs", "Node logs"),
               sub("models", "Served models"), sub("update", "Update the node"), sub("rename", "Rename the node"),
               sub("pause", "Pause serving"), sub("resume", "Resume serving"), sub("remove", "Remove the node")},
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
      .subs = {sub("install", "Register tollvane with an AI client"), sub("uninstall", "Remove the registration")}};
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
                  .subs = {sub("update", "Update tollvane"), sub("uninstall", "Remove tollvane and its data")}};
  version.headerFn = versionHeader;
  version.run = versionRun;
  add(std::move(version));
  return t;
}

}  // namespace

const std::vector<Command>& commands() {
  static const std::vector<Command> table = buildTable();
  return table;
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
