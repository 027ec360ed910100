// `tollvane auth credential`: hands the relay endpoint and key to another
// program on this machine, as a JSON record or the bare key.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/error.h"

namespace tollvane::cmd {

// Output on cliout::Out(); the cache warning on `err`. Failures are
// credentialError values.
base::Error Credential(const std::vector<std::string>& args, std::ostream& err);

}  // namespace tollvane::cmd
