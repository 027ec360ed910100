// Entry of the test builds of the app: the app as shipped, with the window
// probe that the environment describes.
#include <iostream>
#include <string>
#include <vector>

#include "desktop/src/shell/gtk/gtk_app.h"
#include "desktop/src/shell/startup.h"
#include "desktop/src/shell_core/embedded_assets.h"
#include "desktop/src/update/replace_journal.h"
#include "tests/desktop/window_probe/env_probe.h"

int main(int argc, char** argv) {
  using namespace tollvane::desktop;
  std::vector<std::string> args(argv, argv + argc);
  auto probe = gtk::EnvProbe::fromEnvironment();
  return run_startup(
      mend_update_at_start, [] { return build_context(AssetStore(&tollvane_connect_assets())); },
      [&](AppContext& ctx) { return gtk::runApp(ctx, args, probe.get()); }, std::cerr);
}
