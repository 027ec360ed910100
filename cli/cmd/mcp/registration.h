// `mcp install`, `mcp uninstall` and `mcp status`: the server's registration
// in AI clients, made and removed through the clients' own commands.
#pragma once

#include <chrono>

#include "cli/app/context.h"

namespace tollvane::cmd {

struct MCPRegistrationOptions {
  // How long one client's registration query may take.
  std::chrono::milliseconds probeLimit{5000};
};

base::Error MCPInstall(app::Context& ctx, const app::Words& words);
base::Error MCPUninstall(app::Context& ctx, const app::Words& words);
base::Error MCPStatus(app::Context& ctx, const app::Words& words, const MCPRegistrationOptions& opts = {});

}  // namespace tollvane::cmd
