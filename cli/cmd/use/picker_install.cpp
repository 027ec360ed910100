#include "cli/cmd/use/picker_install.h"

#include <ostream>

#include "cli/app/launch_env.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/tools/install.h"
#include "cli/internal/tools/strutil.h"

namespace tollvane::cmd {

base::Result<std::string> interactivePicker(app::Context& ctx) {
  const auto& names = tools::DisplayOrder();
  auto picked = ctx.prompter.pick(i18n::T("use.tool_picker"), names, 0);
  if (!picked) return picked.error();
  return names[static_cast<std::size_t>(*picked)];
}

base::Error installerMissingError(const tools::Tool& tool, const tools::LaunchEnv& env) {
  std::string missing = tools::InstallerMissing(tool, env);
  if (missing.empty()) return {};
  return base::Error::New(i18n::Tf("use.installer_missing", {tool.ExecName, missing, tool.InstallHint}));
}

base::Error runToolInstall(app::Context& ctx, const tools::Tool& tool) {
  ctx.out << i18n::Tf("use.installing", {tool.Name}) << "\n";
  ctx.out.flush();
  if (base::Error err = ctx.launcher.install(tool, app::toolLaunchEnv(ctx))) {
    if (const auto* np = base::as<tools::ErrInstalledButNotOnPath>(err)) {
      const std::string exec = np->Tool ? np->Tool->ExecName : tool.ExecName;
      if (!np->Dirs.empty()) {
        return base::Error::New(i18n::Tf("use.installed_not_on_path_dirs", {exec, tools::joinStrings(np->Dirs, ", ")}));
      }
      return base::Error::New(i18n::Tf("use.installed_not_on_path", {exec}));
    }
    return err;
  }
  ctx.out << i18n::Tf("use.installed", {tool.Name}) << "\n";
  return {};
}

base::Error ensureToolInstalled(app::Context& ctx, const tools::Tool& tool) {
  const tools::LaunchEnv env = app::toolLaunchEnv(ctx);
  if (tools::IsInstalled(&tool, env)) return {};
  if (!ctx.interactive()) return tools::toolNotFoundError(tool);
  const std::string display = tools::InstallCommand(tool);
  if (display.empty()) return tools::toolNotFoundError(tool);
  if (base::Error e = installerMissingError(tool, env)) return e;
  ctx.out << i18n::Tf("use.tool_not_installed", {tool.ExecName}) << "\n  " << display << "\n";
  auto yes = ctx.prompter.yesNo(i18n::Tf("use.install_prompt", {tool.Name}), tool.InstallPromptDefault());
  if (!yes) return yes.error();
  if (!*yes) return tools::toolNotFoundError(tool);
  return runToolInstall(ctx, tool);
}

std::string allProxyOnlyEgressVar(const app::Environment& env) {
  auto set = [&env](const char* name) { return !env.trimmed(name).empty(); };
  if (set("HTTPS_PROXY") || set("https_proxy")) return "";
  if (set("ALL_PROXY")) return "ALL_PROXY";
  if (set("all_proxy")) return "all_proxy";
  return "";
}

}  // namespace tollvane::cmd
