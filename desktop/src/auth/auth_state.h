// The app's one record of sign-in state; access to its login slot by
// attempt, and the one-permit lock around the signed-in flag. An unusable
// slot (a holder failed inside it) reads as empty: nothing is taken and
// nothing is current.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "desktop/src/shell_core/guarded.h"
#include "desktop/src/shell_core/one_permit.h"
#include "desktop/src/sidecar/process.h"

namespace tollvane::desktop {

// The running sign-in child and the attempt it belongs to.
struct LoginProcess {
  SidecarChild child;
  std::uint64_t generation = 0;
};

// What sign-out does around the client's `auth logout`. Whoever assembles
// the app gives them: the running app the client-target part's (for its
// machine), a test its own; by default there is nothing to do. The
// clean-ups answer whether they succeeded.
struct SignOutCleanups {
  // Stops what the app runs on the signed-in account's relay key (the web
  // agents it started), first of all, so that nothing keeps using the key of
  // a session that has ended. It cannot fail in a way worth reporting.
  std::function<void()> stop_web_agents = [] {};
  std::function<bool()> retired_pending_import = [] { return true; };
  std::function<bool()> desktop_client_configs = [] { return true; };
  // The record of a sign-out under way: written before anything is removed
  // and cleared once everything was, so that a sign-out cut short (the app
  // killed, a full disk, a file that could not be cleaned) is finished at
  // the next start. `record_pending` and `clear_pending` answer whether they
  // succeeded. `pending` answers only for the session the sign-out was
  // recorded for: a record that a newer sign-in (in a terminal) outdated is
  // dropped, and that sign-in stays.
  std::function<bool()> record_pending = [] { return true; };
  std::function<bool()> pending = [] { return false; };
  std::function<bool()> clear_pending = [] { return true; };
};

// The app's one record of sign-in state. The login slot holds at most one
// running sign-in; `login_generation` numbers the start attempts and
// `logout_generation` counts sign-outs (twice each) so that work overlapping
// one can notice it; `signed_in` is the last status that no sign-out
// overtook, written only under `lock`.
struct AuthState {
  Guarded<std::optional<LoginProcess>> login;
  std::atomic<std::uint64_t> login_generation{0};
  std::atomic<std::uint64_t> logout_generation{0};
  std::atomic<bool> signed_in{false};
  // A sign-out that an earlier run left unfinished is being finished at
  // start: a status query waits for it.
  std::atomic<bool> finishing_sign_out{false};
  // Serialises sign-out, the storing of a status and the benchmark upload.
  OnePermit lock;
  // Given once by whoever assembles the app, before any command runs.
  SignOutCleanups sign_out_cleanups;
};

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
