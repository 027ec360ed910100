// The launcher: the menu of the command table shown when tollvane starts
// without words on a console, grouped in sections (or two-level), showing
// only what the user may use; and the sub-command picker of commands with a
// sub-menu, which the entry opens too.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/app/context.h"
#include "cli/internal/cliprompt/grouped_picker.h"
#include "cli/wiring/command_table.h"
#include "sdk/config/config.h"

namespace tollvane::app {

struct menuSection {
  std::string title;
  std::vector<std::string> labels;
  std::vector<const Command*> cmds;
};

// The menu over the command table (another table: tests with scripted rows).
base::Error runLauncher(Context& ctx);
base::Error runLauncher(Context& ctx, const std::vector<Command>& table);

// Whether the service refuses the stored session: GET /api/user/self answered
// 401 within 3 seconds. A relay-key session (no user id) is never asked. The
// request goes under the command's call, so a stop ends it (no rejection).
bool sessionRejected(Context& ctx, const config::Credentials& creds);

// A cancelled picker or the end of input: a quiet end of a menu step, not an
// error to print.
bool isQuietEnd(const base::Error& e);

struct launcherRowsResult {
  std::vector<const Command*> cmds;
  std::vector<std::string> labels;
  std::size_t width = 0;
};
launcherRowsResult launcherRows(const std::vector<Command>& table, bool signedIn, bool admin);
std::vector<menuSection> launcherSections(const std::vector<Command>& table, bool signedIn, bool admin,
                                          std::size_t* width);

std::string nameCell(const std::string& name, std::size_t width);
std::string backRowLabel(std::size_t width);
// "nested" when settings say exactly so, else "grouped".
std::string menuLayout(const config::Store& store);
std::string subcommandDesc(const std::string& command, const Subcommand& sub);

base::Result<const Command*> pickCommandNested(Context& ctx, const std::vector<menuSection>& sections,
                                               std::size_t width);

base::Error dispatchInteractive(Context& ctx, const Words& words, const Command& c);
base::Error runSubPicker(Context& ctx, const Command& c);

}  // namespace tollvane::app
