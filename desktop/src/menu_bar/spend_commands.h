// The spend snapshot's commands: the main window pushes a new snapshot, the
// popover reads it; each update is also sent to the popover as an event.
#pragma once

#include "desktop/src/menu_bar/menu_bar_state.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/shell_core/args.h"
#include "desktop/src/shell_core/command_error.h"

namespace tollvane::desktop {

// A day and the currency are read strictly: exactly their two keys (or an
// array of their two values); an unknown, repeated or missing key is an
// argument error.
Type menuBarSpendDayType();
Type menuBarCurrencyType();

// Validates and stores the snapshot given by the arguments, then sends it
// as "menu-bar-spend" to the window "menu-bar-popover".
Answer menu_bar_spend_update(AppHandle& app, MenuBarState& state, const ojson& args);
Answer menu_bar_spend_snapshot(MenuBarState& state);

}  // namespace tollvane::desktop
