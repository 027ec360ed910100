/*
 * Checks and stores a pushed spend snapshot in the shared state, then announces it as an event; a
 * reader gets the last one stored, or the state's default before any update.
 */
#include "desktop/src/menu_bar/spend_commands.h"

namespace tollvane::desktop {

Type menuBarSpendDayType() {
  return Type::record({{"date", Type::of(Kind::String)}, {"spendUsd", Type::of(Kind::Number)}}, true);
}

Type menuBarCurrencyType() {
  return Type::record({{"code", Type::of(Kind::String)}, {"rate", Type::of(Kind::Number)}}, true);
}

Answer menu_bar_spend_update(AppHandle& app, MenuBarState& state, const ojson& args) {
  MenuBarSpendSnapshot snapshot = snapshotFromArgs(args);
  // Checked before the store is touched, so a rejected update leaves the earlier snapshot in place
  // and sends no event.
  if (!validSnapshot(snapshot)) return Answer::code("invalid_menu_bar_spend");
  {
    auto stored = state.snapshot.lock();
    if (!stored) return Answer::code("menu_bar_unavailable");
    **stored = snapshot;
  }
  // Sent after the lock is released; a failed send changes nothing.
  emitEvent(app, kMenuBarSpendRow, snapshot.toJSON());
  return Answer::success();
}

Answer menu_bar_spend_snapshot(MenuBarState& state) {
  auto stored = state.snapshot.lock();
  if (!stored) return Answer::code("menu_bar_unavailable");
  // The JSON is built while the lock is still held, so an answer never mixes two updates.
  return Answer::success((*stored)->toJSON());
}

}  // namespace tollvane::desktop
