#include "cli/cmd/desktop_install_tool.h"

#include "cli/internal/cliout/cliout.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/install.h"
#include "cli/internal/tools/strutil.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::cmd {

base::Error InstallTool(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() != 1) return base::Error::New("desktop-install-tool requires exactly one tool");
  auto found = tools::Lookup(words[0]);
  if (!found.ok()) return found.error();
  const tools::Tool& tool = **found;

  if (tools::IsInstalled(&tool)) {
    out << i18n::Tf("use.installed", {tool.Name}) << "\n";
    return {};
  }
  if (!tools::CanAutoInstall(tool)) return tools::toolNotFoundError(tool);
  if (std::string missing = tools::InstallerMissing(tool); !missing.empty()) {
    return base::Error::New(i18n::Tf("use.installer_missing", {tool.ExecName, missing, tool.InstallHint}));
  }

  out << i18n::Tf("use.tool_not_installed", {tool.ExecName}) << "\n";
  out << "  " << tools::InstallCommand(tool) << "\n";
  out << i18n::Tf("use.installing", {tool.Name}) << "\n";
  out.flush();

  base::Error err = tools::RunInstall(tool);
  if (const auto* notOnPath = base::as<tools::ErrInstalledButNotOnPath>(err)) {
    if (!notOnPath->Dirs.empty()) {
      return base::Error::New(
          i18n::Tf("use.installed_not_on_path_dirs", {tool.ExecName, tools::joinStrings(notOnPath->Dirs, ", ")}));
    }
    return base::Error::New(i18n::Tf("use.installed_not_on_path", {tool.ExecName}));
  }
  if (err) return err;
  out << i18n::Tf("use.installed", {tool.Name}) << "\n";
  return {};
}

base::Error InstallTool(const std::vector<std::string>& words) { return InstallTool(words, cliout::Out()); }

}  // namespace tollvane::cmd
