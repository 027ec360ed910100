#include "cli/cmd/use/picker_install.h"

#include "base/platform/process.h"
#include "base/strings.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/cliprompt/interactive.h"
#include "cli/internal/cliprompt/picker.h"
#include "cli/internal/cliprompt/prompt.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/install.h"
#include "cli/internal/tools/strutil.h"

namespace tollvane::cmd {

base::Result<std::string> interactivePicker() {
  const auto& names = tools::DisplayOrder();
  auto picked = cliprompt::PickWithSelected(i18n::T("use.tool_picker"), names, 0);
  if (!picked) return picked.error();
  return names[static_cast<std::size_t>(*picked)];
}

base::Error ensureToolInstalled(const tools::Tool& tool) {
  if (tools::IsInstalled(&tool)) return {};
  if (!cliprompt::IsInteractive()) return tools::toolNotFoundError(tool);
  const std::string display = tools::InstallCommand(tool);
  if (display.empty()) return tools::toolNotFoundError(tool);
  if (std::string missing = tools::InstallerMissing(tool); !missing.empty()) {
    return base::Error::New(i18n::Tf("use.installer_missing", {tool.ExecName, missing, tool.InstallHint}));
  }
  cliout::Out() << i18n::Tf("use.tool_not_installed", {tool.ExecName}) << "\n  " << display << "\n";
  cliprompt::FdLineReader in;
  auto yes = cliprompt::YesNo(in, i18n::Tf("use.install_prompt", {tool.Name}), tool.InstallPromptDefault());
  if (!yes) return yes.error();
  if (!*yes) return tools::toolNotFoundError(tool);
  cliout::Out() << i18n::Tf("use.installing", {tool.Name}) << "\n";
  if (base::Error err = tools::RunInstall(tool)) {
    if (const auto* np = base::as<tools::ErrInstalledButNotOnPath>(err)) {
      const std::string exec = np->Tool ? np->Tool->ExecName : tool.ExecName;
      if (!np->Dirs.empty()) {
        return base::Error::New(
            i18n::Tf("use.installed_not_on_path_dirs", {exec, tools::joinStrings(np->Dirs, ", ")}));
      }
      return base::Error::New(i18n::Tf("use.installed_not_on_path", {exec}));
    }
    return err;
  }
  cliout::Out() << i18n::Tf("use.installed", {tool.Name}) << "\n";
  return {};
}

std::string allProxyOnlyEgressVar() {
  auto set = [](const char* name) {
    return !base::trimSpaceASCII(platform::getenv(name).value_or("")).empty();
  };
  if (set("HTTPS_PROXY") || set("https_proxy")) return "";
  if (set("ALL_PROXY")) return "ALL_PROXY";
  if (set("all_proxy")) return "all_proxy";
  return "";
}

}  // namespace tollvane::cmd
