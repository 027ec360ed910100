#include "cli/cmd/auth/signed_in_record.h"

#include "cli/cmd/auth/machine_error.h"

namespace tollvane::cmd {

base::Error openSignedInRecord(const app::Context& ctx, SignedInRecord& rec, const char* unreadableCode,
                               bool lock) {
  const config::Store& store = ctx.config;
  if (lock) {
    auto release = credentiallock::acquireCredentialLock(store, {}, ctx.stop);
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
