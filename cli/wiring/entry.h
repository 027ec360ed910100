// The program entry of `tollvane`: language, then one dispatch, then an exit
// status (0 success or help, 1 error, 2 usage problem). The entry is the only
// place that prints an error value.
#pragma once

#include <string>
#include <vector>

#include "cli/app/context.h"
#include "cli/wiring/command_table.h"

namespace tollvane::app {

// Runs the client for the words after the program name and returns the exit status.
int Main(Context& ctx, const Words& args);
// The same over another command table (tests: rows with scripted results).
int Main(Context& ctx, const Words& args, const std::vector<Command>& table);

// Chooses the context's language: the settings' language, else the one the
// context's environment names (TOLLVANE_LANG, LC_ALL, LC_MESSAGES, LANG), else English.
void resolveLanguage(Context& ctx);

// The usage text; the admin section appears for a stored administrator session.
std::string renderUsage(const config::Store& store);
std::string usageCommandList(bool admin);

// "<Error prefix>: <sanitised message>\n". The line feeds of a message of
// several lines are kept, except in a machine command's failure. A failure to
// reach the service (or an answer that is not its JSON) starts with the
// sentence that says so, the message on the next line, indented.
std::string errorLine(const base::Error& err);

}  // namespace tollvane::app
