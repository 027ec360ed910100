/*
 * Looks up one named tool, succeeds at once if it is already installed, and otherwise hands it to
 * runToolInstall once the checks on the tool and its installer have passed.
 */
#include "cli/cmd/desktop_install_tool.h"

#include <ostream>

#include "cli/app/launch_env.h"
#include "cli/cmd/use/picker_install.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/install.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::cmd {

base::Error InstallTool(app::Context& ctx, const std::vector<std::string>& words) {
  if (words.size() != 1) return base::Error::New("desktop-install-tool requires exactly one tool");
  auto found = tools::Lookup(words[0]);
  if (!found.ok()) return found.error();
  const tools::Tool& tool = **found;
  std::ostream& out = ctx.out;

  const tools::LaunchEnv env = app::toolLaunchEnv(ctx);
  if (tools::IsInstalled(&tool, env)) {
    out << i18n::Tf("use.installed", {tool.Name}) << "\n";
    return {};
  }
  // Both refusals come before the command is printed, so the user sees a command only when the
  // install is about to start.
  if (!tools::CanAutoInstall(tool)) return tools::toolNotFoundError(tool);
  if (base::Error e = installerMissingError(tool, env)) return e;

  out << i18n::Tf("use.tool_not_installed", {tool.ExecName}) << "\n";
  out << "  " << tools::InstallCommand(tool) << "\n";
  return runToolInstall(ctx, tool);
}

}  // namespace tollvane::cmd
