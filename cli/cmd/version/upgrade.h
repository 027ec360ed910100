// The upgrade commands of the install methods, and the manual instructions
// when the method is unknown.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cli/app/context.h"
#include "cli/internal/version/version.h"

namespace tollvane::cmd {

// "tollvane_windows_amd64.zip", "tollvane_linux_amd64.tar.gz" …
std::string releaseAssetNameFor(std::string_view goos, std::string_view goarch);
// The PowerShell one-liner of the Windows install script.
std::string installOneLiner();

base::Error runBrewUpgrade(app::Context& ctx, bool dryRun);
base::Error runGoInstallUpgrade(app::Context& ctx, bool dryRun);
// Windows: the install script. Elsewhere: the signed release archive of
// `tag` replaces the running executable.
base::Error runInstallScriptUpgrade(app::Context& ctx, bool dryRun, const std::string& tag);
void printUnknownInstallHint(app::Context& ctx, const std::string& tag);

}  // namespace tollvane::cmd
