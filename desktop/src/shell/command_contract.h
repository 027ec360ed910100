// The command table in the form the front end's wrapper table is checked
// against: each command with the argument keys as the page sends them, where
// its body runs and the windows that may call it, each event with the window
// it goes to, and the closed sets of names that arguments are checked
// against and answers are made of.
#pragma once

#include <span>
#include <string_view>

#include "base/json.h"
#include "desktop/src/shell_core/command_table.h"

namespace tollvane::desktop {

// The names an argument of an enumerated form accepts, in declaration order;
// empty for every other form.
std::span<const std::string_view> argumentNames(ArgForm form);

// {"commands":[{"name","runs":"ui"|"task","args":[camelCase keys],"windows":[…]}…],
//  "events":[{"name","window"}…], "vocabularies":{<name>:[values…]…}}, in table order.
base::ojson bridgeContractJSON();

}  // namespace tollvane::desktop
