#include "cli/cmd/auth/signed_in_record.h"

#include "cli/cmd/auth/machine_error.h"

namespace tollvane::cmd {

base::Error openSignedInRecord(const app::Context& ctx, SignedInRecord& rec, const char* unreadableCode,
                               bool lock) {
  const config::Store& store = ctx.config;
  if (lock) {
    // The desktop app ends a record's run after its own deadline (15 s for
    // the balance): the wait ends well before, so that a lock held by
    // another process (a sign-in waiting for the browser) is told as such
    // instead of the app's deadline passing without a word.
    auto release = credentiallock::acquire(store, credentiallock::CredentialCommandWait, {}, ctx.stop);
    if (!release.ok()) return statusMachineError("unavailable", base::wrap(release.error(), "lock credential cache"));
    rec.lock.r = *release;
  }
  auto loaded = store.Load();
  if (loaded.ok()) {
    rec.creds = *loaded;
    return {};
  }
  if (base::is(loaded.error(), config::ErrNotLoggedIn)) return {};
  return statusMachineError(unreadableCode, loaded.error(), "credentials_unreadable");
}

}  // namespace tollvane::cmd
