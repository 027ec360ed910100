// Which window may call which command. The permissions and grants are fixed
// when the app is built; resolving them gives the allow-list that every call
// from a page is checked against before anything else looks at it.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/shell_core/command_table.h"

namespace tollvane::desktop {

// One component of the shell (the event system, the link opener, the
// self-updater …) with the operations it offers and the ones its default
// set grants. Each operation has an allow and a deny permission, named
// "allow-" / "deny-" and the operation with "_" as "-".
struct ComponentManifest {
  std::string name;                       // "core:event", "opener"
  std::string component;                  // the command keys' component part: "event", "opener"
  std::vector<std::string> operations;    // "listen", "unlisten", …
  std::vector<std::string> defaultSet;    // operations the default set allows
  std::vector<std::string> defaultScope;  // URL patterns of the default set (link opener)

  std::string key(const std::string& op) const { return "plugin:" + component + "|" + op; }
};

// A grant gives windows a list of permissions: "<manifest>:default",
// "<manifest>:allow-<op>", or for the app's own commands "allow-<command>".
struct Grant {
  std::string id;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

struct AllowEntry {
  bool localOrigin = true;            // only pages of the embedded front end
  std::vector<std::string> windows;   // label patterns
  std::vector<std::string> webviews;  // label patterns (none here)
};

struct Permissions {
  std::vector<ComponentManifest> manifests;
  std::vector<std::string> appCommands;  // the app's own commands (allow-/deny- each)
  std::vector<Grant> grants;
  // Resolved: command key -> one entry per grant that allows it.
  std::map<std::string, std::vector<AllowEntry>> allowList;
  std::vector<std::string> openerScope;  // global URL scope of the link opener

  // The refusal text for a call, or nothing when the call may go on.
  std::optional<std::string> check(std::string_view key, std::string_view window, std::string_view webview,
                                   std::string_view pageUri) const;
  // Whether the link opener may open this URL. A URL with a control
  // character never is: the opener hands it to another program's command
  // line, where a line break or the like can start a second argument.
  bool urlInScope(std::string_view url) const;
};

// "account_avatar" -> "allow-account-avatar".
std::string allowPermission(std::string_view command);
std::string denyPermission(std::string_view command);

// The manifests of the shell's components, the grants and the app's
// commands, resolved into the allow-list. The main window may call every
// command of the table, the menu-bar popover those its rows mark.
Permissions buildPermissions(std::span<const CommandRow> commands = kCommandTable);

// The component keys the front end calls; the main window is granted exactly
// these, the popover the event ones.
namespace keys {
inline constexpr const char* kAppVersion = "plugin:app|version";
inline constexpr const char* kEventListen = "plugin:event|listen";
inline constexpr const char* kEventUnlisten = "plugin:event|unlisten";
inline constexpr const char* kOpenUrl = "plugin:opener|open_url";
inline constexpr const char* kUpdaterCheck = "plugin:updater|check";
inline constexpr const char* kUpdaterDownloadAndInstall = "plugin:updater|download_and_install";
inline constexpr const char* kResourcesClose = "plugin:resources|close";
}  // namespace keys

// A page served from the app's own origin, tollvane://localhost/.
bool isAppOrigin(std::string_view pageUri);

// Glob match over the whole text; "*" matches any run of characters.
bool globMatch(std::string_view pattern, std::string_view text);

}  // namespace tollvane::desktop
