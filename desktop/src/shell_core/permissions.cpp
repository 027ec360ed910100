/*
 * Turns the fixed component tables and the app's command table into an allow-list keyed by
 * command, then answers calls from that list. Grants hold permission names; buildPermissions
 * matches each name against the app commands and the manifests and collects the command keys it
 * stands for. A later check reads only the finished map, so a key that no grant resolved to is
 * refused. The opener's URL patterns are gathered in the same pass, but into one list shared by
 * all windows.
 */
#include "desktop/src/shell_core/permissions.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace tollvane::desktop {

namespace {

// Command names use underscores and permission names dashes: get_by_id becomes get-by-id. The
// mapping cannot be undone, since names differing only in _ and - come out alike, so
// buildPermissions compares dashed forms instead of turning a permission back into a command.
std::string dashed(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Each row fills name, component, operations, defaultSet and defaultScope in that order; a row
// that stops early has an empty scope. The default set becomes keys without being compared with
// the operations, so the two lists have to be kept in step by hand.
std::vector<ComponentManifest> manifests() {
  auto all = [](std::vector<std::string> ops) { return ops; };
  std::vector<std::string> windowQueries = {"get_all_windows",
                                            "scale_factor",
                                            "inner_position",
                                            "outer_position",
                                            "inner_size",
                                            "outer_size",
                                            "is_fullscreen",
                                            "is_minimized",
                                            "is_maximized",
                                            "is_focused",
                                            "is_decorated",
                                            "is_resizable",
                                            "is_maximizable",
                                            "is_minimizable",
                                            "is_closable",
                                            "is_visible",
                                            "is_enabled",
                                            "is_always_on_top",
                                            "title",
                                            "theme",
                                            "current_monitor",
                                            "primary_monitor",
                                            "monitor_from_point",
                                            "available_monitors",
                                            "cursor_position",
                                            "activity_name",
                                            "scene_identifier",
                                            "internal_toggle_maximize"};
  // core:window offers these but leaves them out of its default set, so a grant has to name each
  // one it wants, as in core:window:allow-set-size.
  std::vector<std::string> windowChanges = {"create",
                                            "set_size",
                                            "set_min_size",
                                            "set_max_size",
                                            "set_position",
                                            "center",
                                            "close",
                                            "destroy",
                                            "show",
                                            "hide",
                                            "set_focus",
                                            "minimize",
                                            "unminimize",
                                            "maximize",
                                            "unmaximize",
                                            "set_fullscreen",
                                            "set_title",
                                            "set_decorations",
                                            "set_always_on_top",
                                            "start_dragging"};
  std::vector<std::string> windowOps = windowQueries;
  windowOps.insert(windowOps.end(), windowChanges.begin(), windowChanges.end());
  std::vector<std::string> menuOps = {"new",
                                      "append",
                                      "prepend",
                                      "insert",
                                      "remove",
                                      "remove_at",
                                      "items",
                                      "get",
                                      "popup",
                                      "create_default",
                                      "set_as_app_menu",
                                      "set_as_window_menu",
                                      "text",
                                      "set_text",
                                      "is_enabled",
                                      "set_enabled",
                                      "set_accelerator",
                                      "set_as_windows_menu_for_nsapp",
                                      "set_as_help_menu_for_nsapp",
                                      "is_checked",
                                      "set_checked",
                                      "set_icon"};
  std::vector<std::string> trayOps = {"new",
                                      "get_by_id",
                                      "remove_by_id",
                                      "set_icon",
                                      "set_menu",
                                      "set_tooltip",
                                      "set_title",
                                      "set_visible",
                                      "set_temp_dir_path",
                                      "set_icon_as_template",
                                      "set_icon_with_as_template",
                                      "set_show_menu_on_left_click"};
  return {
      {"core:app",
       "app",
       all({"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
            "supports_multiple_windows", "set_app_theme"}),
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows"}},
      {"core:event",
       "event",
       all({"listen", "unlisten", "emit", "emit_to"}),
       {"listen", "unlisten", "emit", "emit_to"}},
      {"core:image",
       "image",
       all({"new", "from_bytes", "from_path", "rgba", "size"}),
       {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"core:menu", "menu", menuOps, menuOps},
      {"core:path",
       "path",
       all({"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}),
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"core:resources", "resources", all({"close"}), {"close"}},
      {"core:tray", "tray", trayOps, trayOps},
      {"core:webview",
       "webview",
       all({"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools", "create_webview",
            "create_webview_window", "set_webview_size", "webview_close"}),
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"core:window", "window", windowOps, windowQueries},
      {"opener",
       "opener",
       all({"open_url", "open_path", "reveal_item_in_dir"}),
       {"open_url", "reveal_item_in_dir"},
       {"mailto:*", "tel:*", "http://*", "https://*"}},
      {"process", "process", all({"exit", "restart"}), {"exit", "restart"}},
      {"updater",
       "updater",
       all({"check", "download", "install", "download_and_install"}),
       {"check", "download", "install", "download_and_install"}},
      {"shell", "shell", all({"execute", "spawn", "stdin_write", "kill", "open"}), {"open"}},
      {"dialog",
       "dialog",
       all({"open", "save", "message", "ask", "confirm"}),
       {"open", "save", "message", "ask", "confirm"}},
  };
}

// The window `main` gets only the components' operations that the front end
// calls (the default sets would give it menus, trays, window queries and
// more that no page of the app uses), plus all of the app's commands; the
// popover gets event listening and the commands its rows mark.
std::vector<Grant> grants(std::span<const CommandRow> commands) {
  Grant main{"default",
             {"main"},
             {"core:app:allow-version", "core:event:allow-listen", "core:event:allow-unlisten", "opener:allow-open-url",
              "opener:allow-default-scope", "core:resources:allow-close", "updater:allow-check",
              "updater:allow-download-and-install"}};
  Grant popover{"popover", {"menu-bar-popover"}, {"core:event:allow-listen", "core:event:allow-unlisten"}};
  // Each row goes to main, so a new command is callable from there without an edit here; the
  // popover gets it only when the row's popover flag is set.
  for (const auto& c : commands) {
    main.permissions.push_back(allowPermission(c.name));
    if (c.popover) popover.permissions.push_back(allowPermission(c.name));
  }
  return {main, popover};
}

}  // namespace

std::string allowPermission(std::string_view command) { return "allow-" + dashed(command); }
std::string denyPermission(std::string_view command) { return "deny-" + dashed(command); }

// The tables are filled before the grants are walked, because each permission is looked up in
// both. For example, core:app:allow-version has the prefix core:app:, leaves allow-version,
// matches the operation version and yields the key plugin:app|version.
Permissions buildPermissions(std::span<const CommandRow> commands) {
  Permissions p;
  p.manifests = manifests();
  for (const auto& c : commands) p.appCommands.emplace_back(c.name);
  p.grants = grants(commands);
  for (const auto& g : p.grants) {
    // A set, so a command that one grant reaches twice, for instance through a default set and by
    // its own name, still gives a single entry for that grant.
    std::set<std::string> allowed;
    for (const auto& perm : g.permissions) {
      bool found = false;
      for (const auto& c : p.appCommands) {
        if (perm == allowPermission(c)) {
          allowed.insert(c);
          found = true;
        }
      }
      for (const auto& m : p.manifests) {
        // rfind with position 0 is a prefix test. The colon is part of the prefix so that a
        // component whose name merely begins with another's is not taken for it.
        if (perm.rfind(m.name + ":", 0) != 0) continue;
        std::string rest = perm.substr(m.name.size() + 1);
        if (rest == "default") {
          for (const auto& op : m.defaultSet) allowed.insert(m.key(op));
          p.openerScope.insert(p.openerScope.end(), m.defaultScope.begin(), m.defaultScope.end());
          found = true;
        } else if (rest == "allow-default-scope") {
          // The main grant uses this form: together with opener:allow-open-url it gets one command
          // and the four patterns, but not reveal_item_in_dir, which opener:default would add. The
          // patterns carry no window, so urlInScope applies them whoever calls.
          p.openerScope.insert(p.openerScope.end(), m.defaultScope.begin(), m.defaultScope.end());
          found = true;
        }
        for (const auto& op : m.operations) {
          // Only allow- names are resolved; a deny- permission in a grant would match nothing and
          // end in the exception below.
          if (rest == "allow-" + dashed(op)) {
            allowed.insert(m.key(op));
            found = true;
          }
        }
      }
      // A permission that names nothing is a fault of the tables above.
      if (!found) throw std::logic_error("unknown permission " + perm);
    }
    // Each grant appends its own entry, so plugin:event|listen ends up with two, one for main and
    // one for menu-bar-popover. With the webview list empty, only the window label can satisfy an
    // entry.
    for (const auto& key : allowed) p.allowList[key].push_back(AllowEntry{true, g.windows, {}});
  }
  return p;
}

// Only the latest star is retried, since an earlier one could gain nothing by taking more text.
// Matching *ab against aab: the star first takes nothing, a matches, b fails against the second a;
// the star then takes one character and ab matches the rest. Comparison is byte by byte, so letter
// case counts.
bool globMatch(std::string_view pat, std::string_view text) {
  // Iterative wildcard matching with one backtrack point.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pat.size() && pat[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Go back to just after the star and let it take one more character; mark grows each time,
      // so the loop ends.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  // Leftover stars match the empty run, so mailto: alone fits mailto:*; other leftovers mean the
  // text was too short.
  return p == pat.size();
}

bool isAppOrigin(std::string_view uri) {
  constexpr std::string_view origin = "tollvane://localhost";
  if (uri.substr(0, origin.size()) != origin) return false;
  // The character after the origin must end the host part, so a host such as localhost2, or a port
  // after localhost, shares the prefix and still fails. The size test comes first, which keeps the
  // index inside the text.
  return uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
         uri[origin.size()] == '#';
}

std::optional<std::string> Permissions::check(std::string_view key, std::string_view window, std::string_view webview,
                                              std::string_view pageUri) const {
  std::string refusal = "Command " + std::string(key) + " not allowed by ACL";
  auto it = allowList.find(std::string(key));
  if (it == allowList.end()) return refusal;
  for (const auto& e : it->second) {
    // The origin is tested before the labels, so a granted window that has moved to a page of
    // another origin loses the command.
    if (e.localOrigin && !isAppOrigin(pageUri)) continue;
    for (const auto& w : e.windows)
      if (globMatch(w, window)) return std::nullopt;
    for (const auto& w : e.webviews)
      if (globMatch(w, webview)) return std::nullopt;
  }
  return refusal;
}

bool Permissions::urlInScope(std::string_view url) const {
  // The cast matters where char is signed: without it, bytes from 0x80 up, as in UTF-8 text, would
  // be negative, fall below 0x20 and be refused.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return false;
  return std::any_of(openerScope.begin(), openerScope.end(),
                     [&](const std::string& pat) { return globMatch(pat, url); });
}

}  // namespace tollvane::desktop
