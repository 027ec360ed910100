// Access to the login slot by attempt, and the one-permit lock around the
// signed-in flag. An unusable slot (a holder failed inside it) reads as
// empty: nothing is taken and nothing is current.
#pragma once

#include <cstdint>
#include <optional>

#include "desktop/src/shell/states.h"

namespace tollvane::desktop {

std::optional<LoginProcess> login_slot_take_if_current(AuthState& state, std::uint64_t generation);
std::optional<LoginProcess> login_slot_take(AuthState& state);
bool login_slot_is_current(AuthState& state, std::uint64_t generation);

// Holds the lock until destroyed.
class AuthLock {
 public:
  explicit AuthLock(AuthState& s) : s_(&s) { s.lock.acquire(); }
  AuthLock(const AuthLock&) = delete;
  AuthLock& operator=(const AuthLock&) = delete;
  ~AuthLock() { s_->lock.release(); }

 private:
  AuthState* s_;
};

}  // namespace tollvane::desktop
