// The texts `computer` writes for people: the general usage, each
// subcommand's help and the plain form of each result. All fixed English.
#pragma once

#include <ostream>
#include <string>

#include "base/error.h"
#include "cli/cmd/computer/result.h"

namespace tollvane::cmd::computer {

// Whether the word names a subcommand.
bool isSubcommand(const std::string& word);

base::Error writeGeneralUsage(std::ostream& out);

// The subcommand's usage line and option lines; an unknown subcommand gives
// the "invalid_argument" error "unknown computer command %q" and prints nothing.
base::Error writeSubcommandHelp(std::ostream& out, const std::string& subcommand);

// One result as plain text; the first write error is returned.
base::Error renderPlain(std::ostream& out, const std::string& subcommand, const commandResult& result);

// The error for a subcommand word that names none: "unknown computer command %q".
base::Error unknownCommandError(const std::string& word);

// A write error on standard output, or none while the stream is good.
base::Error streamError(const std::ostream& out);

}  // namespace tollvane::cmd::computer
