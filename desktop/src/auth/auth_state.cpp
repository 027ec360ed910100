/*
 * Takes or inspects the login under the slot's guard, so the first caller to take a process
 * becomes its owner and later ones get nothing.
 */
#include "desktop/src/auth/auth_state.h"

namespace tollvane::desktop {

std::optional<LoginProcess> login_slot_take_if_current(AuthState& state, std::uint64_t generation) {
  auto slot = state.login.lock();
  if (!slot || !**slot || (**slot)->generation != generation) return std::nullopt;
  // A moved-from optional still counts as holding a value; the reset below is what empties the
  // slot.
  std::optional<LoginProcess> taken = std::move(**slot);
  (*slot)->reset();
  return taken;
}

std::optional<LoginProcess> login_slot_take(AuthState& state) {
  auto slot = state.login.lock();
  if (!slot || !**slot) return std::nullopt;
  std::optional<LoginProcess> taken = std::move(**slot);
  (*slot)->reset();
  return taken;
}

bool login_slot_is_current(AuthState& state, std::uint64_t generation) {
  auto slot = state.login.lock();
  return slot && **slot && (**slot)->generation == generation;
}

}  // namespace tollvane::desktop
