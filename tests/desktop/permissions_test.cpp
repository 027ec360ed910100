#include "desktop/src/shell_core/permissions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "desktop/src/shell_core/command_table.h"

namespace tollvane::desktop {
namespace {

const char* kPage = "tollvane://localhost/index.html";

const Permissions& perms() {
  static const Permissions p = buildPermissions();
  return p;
}

// The component keys the front end calls; the main window gets these.
const std::vector<std::string> kComponentKeys = {keys::kAppVersion,    keys::kEventListen,
                                                 keys::kEventUnlisten, keys::kOpenUrl,
                                                 keys::kUpdaterCheck,  keys::kUpdaterDownloadAndInstall,
                                                 keys::kResourcesClose};
// Of those, the popover gets event listening.
const std::set<std::string> kPopoverComponentKeys = {keys::kEventListen, keys::kEventUnlisten};

std::string refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

TEST(Permissions, EveryAppCommandAndTheUsedComponentCommandsPassFromMain) {
  std::vector<std::string> keys = kComponentKeys;
  for (const auto& row : kCommandTable) keys.emplace_back(row.name);
  for (const auto& k : keys) EXPECT_EQ(perms().check(k, "main", "main", kPage), std::nullopt) << k;
}

TEST(Permissions, RefusedCallsGetTheACLText) {
  struct Case {
    std::string key, window, page;
  };
  std::vector<Case> cases = {
      // Never granted to any window.
      {"plugin:process|exit", "main", kPage},
      {"plugin:opener|open_path", "main", kPage},
      {"plugin:dialog|open", "main", kPage},
      {"plugin:dialog|message", "main", kPage},
      {"plugin:shell|open", "main", kPage},
      {"plugin:shell|execute", "main", kPage},
      {"plugin:window|set_size", "main", kPage},
      {"plugin:window|close", "main", kPage},
      {"plugin:webview|create_webview_window", "main", kPage},
      // In the components' default sets, but not used by the front end.
      {"plugin:menu|new", "main", kPage},
      {"plugin:tray|new", "main", kPage},
      {"plugin:window|inner_size", "main", kPage},
      {"plugin:app|name", "main", kPage},
      {"plugin:process|restart", "main", kPage},
      {"plugin:updater|install", "main", kPage},
      {"plugin:event|emit", "main", kPage},
      // Misspelt or differently cased app commands.
      {"auth_statuss", "main", kPage},
      {"Auth_Status", "main", kPage},
      {"", "main", kPage},
      // The popover gets only its three commands and event listening.
      {"account_balance", "menu-bar-popover", kPage},
      {"menu_bar_spend_update", "menu-bar-popover", kPage},
      {"plugin:event|emit", "menu-bar-popover", kPage},
      {"plugin:event|emit_to", "menu-bar-popover", kPage},
      // Any other window.
      {"auth_status", "settings", kPage},
      {"plugin:app|version", "Main", kPage},
      {"menu_bar_spend_snapshot", "menu-bar-popover2", kPage},
      // Any page that is not the embedded front end.
      {"auth_status", "main", "https://evil.example/"},
      {"auth_status", "main", "http://localhost/index.html"},
      {"auth_status", "main", "tollvane://localhost.evil.example/"},
      {"auth_status", "main", "tollvane://other/"},
      {"auth_status", "main", "about:blank"},
      {"auth_status", "main", ""},
      {"plugin:app|version", "main", "file:///index.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(perms().check(c.key, c.window, "main", c.page), refusal(c.key))
        << c.key << " " << c.window << " " << c.page;
  }
}

TEST(Permissions, ThePopoverMayCallTheCommandsItsRowsMarkAndListen) {
  std::size_t popoverCommands = 0;
  for (const auto& row : kCommandTable) {
    const std::string name(row.name);
    auto got = perms().check(name, "menu-bar-popover", "menu-bar-popover", kPage);
    EXPECT_EQ(got, row.popover ? std::nullopt : std::optional(refusal(name))) << name;
    popoverCommands += row.popover ? 1 : 0;
  }
  // The popover has commands of its own: the spend snapshot among them.
  EXPECT_GT(popoverCommands, 0u);
  EXPECT_TRUE(findCommand("menu_bar_spend_snapshot")->popover);
  for (const auto& k : kComponentKeys) {
    auto got = perms().check(k, "menu-bar-popover", "menu-bar-popover", kPage);
    EXPECT_EQ(got, kPopoverComponentKeys.count(k) ? std::nullopt : std::optional(refusal(k))) << k;
  }
}

// The allow-list holds exactly the table's commands and the component keys
// the front end calls, one entry per grant that allows each, all for the
// app's own pages and for no web view.
TEST(Permissions, TheResolvedAllowList) {
  std::map<std::string, std::size_t> expected;  // key -> number of grants
  for (const auto& row : kCommandTable) expected[std::string(row.name)] = row.popover ? 2 : 1;
  for (const auto& k : kComponentKeys) expected[k] = kPopoverComponentKeys.count(k) ? 2 : 1;
  std::map<std::string, std::size_t> got;
  for (const auto& [key, entries] : perms().allowList) {
    got[key] = entries.size();
    for (const auto& e : entries) {
      EXPECT_TRUE(e.localOrigin) << key;
      EXPECT_TRUE(e.webviews.empty()) << key;
    }
  }
  EXPECT_EQ(got, expected);
  std::set<std::string> appCommands(perms().appCommands.begin(), perms().appCommands.end());
  EXPECT_EQ(appCommands.size(), kCommandTable.size());
  EXPECT_EQ(allowPermission("account_avatar"), "allow-account-avatar");
  EXPECT_EQ(denyPermission("menu_bar_spend_update"), "deny-menu-bar-spend-update");
}

// The components keep their full manifests where the grants take only some
// of their operations: each default set lies within its operations.
TEST(Permissions, ManifestDefaultSetsAreTheirOwnOperations) {
  for (const auto& m : perms().manifests) {
    std::set<std::string> ops(m.operations.begin(), m.operations.end());
    EXPECT_EQ(ops.size(), m.operations.size()) << m.name;
    for (const auto& op : m.defaultSet) EXPECT_TRUE(ops.count(op)) << m.name << " " << op;
  }
}

TEST(Permissions, LinkOpenerScope) {
  struct Case {
    std::string url;
    bool allowed;
  };
  std::vector<Case> cases = {
      {"https://tollvane.ai/docs", true},
      {"http://127.0.0.1:8080/x", true},
      {"mailto:support@tollvane.ai", true},
      {"tel:+15551234", true},
      {"https://", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"vscode://ext/install", false},
      {"HTTPS://tollvane.ai", false},
      {" https://tollvane.ai", false},
      {"", false},
      // Control characters anywhere: the opener's command line must get
      // exactly one URL.
      {"https://tollvane.ai/\nfile:///etc/passwd", false},
      {"https://tollvane.ai/a\rb", false},
      {"https://tollvane.ai/\t", false},
      {std::string("https://tollvane.ai/\0x", 22), false},
      {"https://tollvane.ai/\x7f", false},
      {"mailto:a@b.c\n", false},
      {"https://tollvane.ai/\xc3\xa9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(perms().urlInScope(c.url), c.allowed) << c.url;
}

TEST(Permissions, GlobMatching) {
  EXPECT_TRUE(globMatch("main", "main"));
  EXPECT_FALSE(globMatch("main", "main2"));
  EXPECT_TRUE(globMatch("https://*", "https://a/b/c"));
  EXPECT_TRUE(globMatch("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(globMatch("a*b*c", "aXXbYY"));
  EXPECT_TRUE(globMatch("*", ""));
}

}  // namespace
}  // namespace tollvane::desktop
