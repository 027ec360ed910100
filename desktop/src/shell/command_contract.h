// The command table in the form the front end's wrapper table is checked
// against: each command with the argument keys as the page sends them, where
// its body runs and the windows that may call it, and each event with the
// window it goes to.
#pragma once

#include "base/json.h"

namespace tollvane::desktop {

// {"commands":[{"name","runs":"ui"|"task","args":[camelCase keys],"windows":[…]}…],
//  "events":[{"name","window"}…]}, in table order.
base::ojson bridgeContractJSON();

}  // namespace tollvane::desktop
