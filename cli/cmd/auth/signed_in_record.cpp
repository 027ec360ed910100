#include "cli/cmd/auth/signed_in_record.h"

#include "cli/cmd/auth/machine_error.h"

namespace tollvane::cmd {

base::Error openSignedInRecord(const config::Store& store, SignedInRecord& rec, const char* unreadableCode, bool lock) {
  if (lock) {
    auto release = credentiallock::acquireCredentialLock(store);
    if (!release.ok()) return statusMachineError("unavailable", base::wrap(release.error(), "lock credential cache"));
    rec.lock.r = *release;
  }
  auto loaded = store.Load();
  if (loaded.ok()) {
    rec.creds = *loaded;
    return {};
  }
  if (base::is(loaded.error(), config::ErrNotLoggedIn)) return {};
  return statusMachineError(unreadableCode, loaded.error());
}

}  // namespace tollvane::cmd
