#include "desktop/src/shell/permissions.h"

#include <gtest/gtest.h>

#include "desktop/src/shell/context.h"

namespace tollvane::desktop {
namespace {

const char* kPage = "tollvane://localhost/index.html";

const Permissions& perms() {
  static const Permissions p = buildPermissions(appCommandNames());
  return p;
}

std::string refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

TEST(Permissions, EveryAppCommandAndTheUsedComponentCommandsPassFromMain) {
  std::vector<std::string> keys = appCommandNames();
  for (const char* k : {keys::kAppVersion, keys::kEventListen, keys::kEventUnlisten, keys::kOpenUrl,
                        keys::kUpdaterCheck, keys::kUpdaterDownloadAndInstall, keys::kResourcesClose})
    keys.push_back(k);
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

TEST(Permissions, ThePopoverMayCallItsThreeCommandsAndListen) {
  for (const char* k : {"menu_bar_spend_snapshot", "menu_bar_main_window_open", "menu_bar_quit", keys::kEventListen,
                        keys::kEventUnlisten})
    EXPECT_EQ(perms().check(k, "menu-bar-popover", "menu-bar-popover", kPage), std::nullopt) << k;
}

TEST(Permissions, TheResolvedAllowList) {
  const auto& list = perms().allowList;
  EXPECT_EQ(list.size(), 42u + 7u);
  int twoEntries = 0;
  for (const auto& [key, entries] : list) {
    if (entries.size() == 2) ++twoEntries;
    for (const auto& e : entries) {
      EXPECT_TRUE(e.localOrigin);
      EXPECT_TRUE(e.webviews.empty());
    }
  }
  EXPECT_EQ(twoEntries, 5);
  // Every app command has its two permissions; the components keep their full
  // manifests even where the grant takes only some of their operations.
  EXPECT_EQ(allowPermission("account_avatar"), "allow-account-avatar");
  EXPECT_EQ(denyPermission("menu_bar_spend_update"), "deny-menu-bar-spend-update");
  std::size_t defaults = 0;
  for (const auto& m : perms().manifests)
    if (m.name != "shell" && m.name != "dialog") defaults += m.defaultSet.size();
  // Of the components the Part grants by default set (process: restart only).
  EXPECT_EQ(defaults - 1, 99u);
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
