// Holding the credentials lock for the rest of a scope, and the warning sink
// that sends relay-key cache warnings to a command's standard error.
#pragma once

#include <ostream>
#include <string_view>

#include "cli/internal/credentiallock/relay_key_locked.h"

namespace tollvane::cmd {

using credentiallock::LockScope;

inline credentiallock::WarningSink warnTo(std::ostream& err) {
  return [&err](std::string_view line) { err << line << "\n"; };
}

}  // namespace tollvane::cmd
