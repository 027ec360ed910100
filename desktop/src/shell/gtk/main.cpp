// Entry of tollvane_connect: everything happens in start-up.
#include <iostream>
#include <string>
#include <vector>

#include "desktop/src/shell/gtk/gtk_app.h"
#include "desktop/src/shell/startup.h"
#include "desktop/src/shell_core/embedded_assets.h"
#include "desktop/src/update/replace_journal.h"

int main(int argc, char** argv) {
  using namespace tollvane::desktop;
  // args holds the whole command line, program name first. The lambda below borrows it by
  // reference, which works because run_startup calls the lambda before it returns.
  std::vector<std::string> args(argv, argv + argc);
  return run_startup(
      mend_update_at_start, [] { return build_context(AssetStore(&tollvane_connect_assets())); },
      [&](AppContext& ctx) { return gtk::runApp(ctx, args); }, std::cerr);
}
