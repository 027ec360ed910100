// The table of the twenty-two top-level commands, their launcher groups and
// the descriptions shown in the usage and the menus.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app/context.h"

namespace tollvane::app {

struct Subcommand {
  std::string name;  // may hold a blank ("log list")
  std::string desc;  // fallback description
  Words args;        // handed to the command's run when the row is chosen
};

struct Command {
  std::string name;
  std::vector<std::string> aliases;
  std::string desc;  // fallback when the catalogue has no "launcher.desc.<name>"
  bool adminOnly = false;
  bool requireLogin = false;
  bool hideLoggedIn = false;
  std::vector<Subcommand> subs;
  std::function<void(Context&)> headerFn;                   // printed above the sub-menu
  std::function<std::vector<Subcommand>(Context&)> subsFn;  // display-time rows; wins over subs
  bool selfMenu = false;
  RunFunc run;

  bool hasSubMenu() const { return !subs.empty() || static_cast<bool>(subsFn) || selfMenu; }
};

// The table, in display order.
const std::vector<Command>& commands();

// The row whose name or alias is exactly `word`, or nullptr.
const Command* findCommand(std::string_view word);
const Command* findCommandIn(const std::vector<Command>& table, std::string_view word);

// The launcher section of a command ("tools" for one that has none).
std::string commandGroup(std::string_view name);
// account, api, marketplace, tools, admin.
const std::vector<std::string>& menuSectionOrder();
// The catalogue's "launcher.group.<id>", or the bare id.
std::string groupTitle(std::string_view group);
// The catalogue's "launcher.desc.<name>" or the fallback desc, emphasis applied.
std::string commandDesc(const Command& c);

}  // namespace tollvane::app
