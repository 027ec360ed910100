#include "desktop/src/targets/setup.h"

#include "desktop/src/auth/logout.h"
#include "desktop/src/targets/desktop_config/commands.h"
#include "desktop/src/targets/retired_import.h"

namespace tollvane::desktop::targets {

void setup_targets() {
  auto& cleanups = sign_out_cleanups();
  cleanups.retired_pending_import = [] { return cleanup_retired_pending_import(system_target_host()).ok(); };
  cleanups.desktop_client_configs = [] { return remove_desktop_client_configs(system_target_host()).ok(); };
  (void)cleanup_retired_pending_import(system_target_host());
}

}  // namespace tollvane::desktop::targets
