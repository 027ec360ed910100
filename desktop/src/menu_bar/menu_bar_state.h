// The menu bar's state: the last spend snapshot the main window pushed,
// which the popover reads.
#pragma once

#include "desktop/src/menu_bar/spend_snapshot.h"
#include "desktop/src/shell_core/guarded.h"

namespace tollvane::desktop {

struct MenuBarState {
  Guarded<MenuBarSpendSnapshot> snapshot{default_menu_bar_snapshot()};
};

}  // namespace tollvane::desktop
