#include "desktop/src/targets/setup.h"

#include "base/fs.h"
#include "desktop/src/auth/logout.h"
#include "desktop/src/targets/desktop_config/client_files.h"
#include "desktop/src/targets/desktop_config/commands.h"
#include "desktop/src/targets/pending_sign_out.h"
#include "desktop/src/targets/retired_import.h"

namespace tollvane::desktop::targets {

std::optional<fs::path> pending_sign_out_record(const TargetHost& host) {
  auto base = app_data_folder(host);
  if (!base) return std::nullopt;
  return *base / "Tollvane Connect" / "sign-out-pending";
}

SignOutCleanups sign_out_cleanups(const TargetHost& host, std::ostream& log) {
  SignOutCleanups cleanups;
  cleanups.retired_pending_import = [host] { return cleanup_retired_pending_import(host).ok(); };
  cleanups.desktop_client_configs = [host] { return remove_desktop_client_configs(host).ok(); };
  const auto record = pending_sign_out_record(host);
  cleanups.record_pending = [host, record] {
    return record && write_file_atomic(*record, pending_sign_out_text(host)).ok();
  };
  cleanups.pending = [host, record, &log] { return record && pending_sign_out_applies(host, *record, log); };
  cleanups.clear_pending = [record] { return record && !base::removeFile(*record); };
  return cleanups;
}

void setup_targets(AppHandle& app, AuthState& auth, Runtime& runtime, const TargetHost& host) {
  // Off the UI thread: both wait on a lock, and the sign-out on the client.
  if (begin_pending_sign_out(auth)) {
    runtime.spawn([&app, &auth] { (void)finish_pending_sign_out(app, auth); });
  } else {
    runtime.spawn([host] { (void)cleanup_retired_pending_import(host); });
  }
}

}  // namespace tollvane::desktop::targets
