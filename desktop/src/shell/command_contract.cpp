#include "desktop/src/shell/command_contract.h"

#include <string>

#include "desktop/src/shell/args.h"
#include "desktop/src/shell/command_table.h"

namespace tollvane::desktop {

base::ojson bridgeContractJSON() {
  base::ojson commands = base::ojson::array();
  for (const auto& row : kCommandTable) {
    base::ojson args = base::ojson::array();
    for (const auto& a : row.args()) args.push_back(camelCase(a.name));
    base::ojson windows = base::ojson::array({"main"});
    if (row.popover) windows.push_back("menu-bar-popover");
    commands.push_back({{"name", std::string(row.name)},
                        {"runs", row.runs == Runs::UI ? "ui" : "task"},
                        {"args", args},
                        {"windows", windows}});
  }
  base::ojson events = base::ojson::array();
  for (const auto& e : kEventTable)
    events.push_back({{"name", std::string(e.name)}, {"window", std::string(e.window)}});
  return {{"commands", commands}, {"events", events}};
}

}  // namespace tollvane::desktop
