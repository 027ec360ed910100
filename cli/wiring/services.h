// The run functions of other parts of the client that the command table, the
// routers and the entry call. Each is bound here, in one place.
#pragma once

#include <string_view>
#include <vector>

#include "cli/wiring/command_table.h"
#include "cli/app/context.h"
#include "sdk/config/config.h"

namespace tollvane::app::svc {

// Top-level commands of the table.
base::Error checkin(Context&, const Words&);
base::Error feedback(Context&, const Words&);
base::Error use(Context&, const Words&);
base::Error token(Context&, const Words&);
base::Error models(Context&, const Words&);
base::Error seller(Context&, const Words&);
base::Error edge(Context&, const Words&);
base::Error admin(Context&, const Words&);
base::Error proxy(Context&, const Words&);
base::Error computer(Context&, const Words&);
base::Error doctor(Context&, const Words&);
base::Error events(Context&, const Words&);
base::Error settings(Context&, const Words&);
base::Error artifacts(Context&, const Words&);

// Packages behind the routers.
base::Error wallet(Context&, const Words&);
base::Error topup(Context&, const Words&);
base::Error user(Context&, const Words&);
base::Error subscription(Context&, const Words&);
base::Error usage(Context&, const Words&);
base::Error log(Context&, const Words&);
base::Error perf(Context&, const Words&);
base::Error upstream(Context&, const Words&);
base::Error demand(Context&, const Words&);
base::Error dispute(Context&, const Words&);
base::Error report(Context&, const Words&);
base::Error notify(Context&, const Words&);
base::Error dm(Context&, const Words&);
base::Error update(Context&, const Words&);
base::Error uninstall(Context&, const Words&);

// auth sub-commands.
base::Error login(Context&, const Words&);
base::Error logout(Context&, const Words&);
base::Error status(Context&, const Words&);
base::Error avatarMachine(Context&, const Words&);
base::Error overviewMachine(Context&, const Words&);
base::Error referralMachine(Context&, const Words&);
base::Error credential(Context&, const Words&);
base::Error diagnosticChatMachine(Context&, const Words&);

// MCP server and its registration in AI clients.
base::Error mcpServe(Context&);
base::Error mcpStatus(Context&, const Words&);
base::Error mcpInstall(Context&, const Words&);
base::Error mcpUninstall(Context&, const Words&);

// The hidden desktop commands.
base::Error installTool(Context&, const Words&);
base::Error benchmarkAgent(Context&, const Words&);
base::Error benchmarkUpload(Context&, const Words&);
base::Error benchmarkCatalog(Context&, const Words&);

// Whether a standing sanitizer proxy runs (never fails).
bool proxyIsRunning(const Context&);

// The start-up update check; true when an upgrade ran and the process should end.
bool maybePromptUpdate(Context&, std::string_view commandWord);

// Runs a row for the words after its command word; with no words on an
// interactive console a row with a sub-menu opens its sub-command picker.
base::Error dispatchInteractive(Context&, const Words&, const Command&);

// Whether the service rejects the stored session now (GET /api/user/self
// answered 401 within 3 seconds).
bool sessionRejected(Context& ctx, const config::Credentials& creds);

}  // namespace tollvane::app::svc
