// `tollvane auth credential`: hands the relay endpoint and key to another
// program on this machine, as a JSON record or the bare key.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/app/context.h"

namespace tollvane::cmd {

// Output on standard output; the cache warning on standard error. Failures
// are credentialError values.
base::Error Credential(app::Context& ctx, const std::vector<std::string>& args);

}  // namespace tollvane::cmd
