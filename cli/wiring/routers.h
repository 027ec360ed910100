// The routers that split a command group into the commands of other packages,
// the auth router, the version command, and the sub-menu helpers the launcher
// shows above and in a command's sub-menu.
#pragma once

#include <vector>

#include "cli/wiring/command_table.h"
#include "cli/app/context.h"

namespace tollvane::app {

base::Error walletRun(Context&, const Words&);
base::Error accountRun(Context&, const Words&);
base::Error statsRun(Context&, const Words&);
base::Error marketRun(Context&, const Words&);
base::Error inboxRun(Context&, const Words&);
base::Error versionRun(Context&, const Words&);
base::Error runMCP(Context&, const Words&);
base::Error Auth(Context&, const Words&);

// "tollvane <version> (commit <commit>)" on standard output; only fails on its words.
base::Error Version(Context&, const Words&);

void authHeader(Context&);
std::vector<Subcommand> authMenuSubs(Context&);
void proxyHeader(Context&);
std::vector<Subcommand> proxyMenuSubs(Context&);
void mcpHeader(Context&);
void versionHeader(Context&);

}  // namespace tollvane::app
