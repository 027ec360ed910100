// The build's version and commit.
#pragma once

#include <string>

#include "base/build_info.h"

namespace tollvane::version {

// Fixed when the program is built (TOLLVANE_BUILD_VERSION / TOLLVANE_BUILD_COMMIT);
// "dev" and "unknown" mean "not set".
extern const char* const BuildVersion;
extern const char* const BuildCommit;

struct Resolved {
  std::string version;
  std::string commit;
};

// The build values, completed from the build metadata recorded in the program:
// the revision cut to 12 characters (+ "-dirty" for a modified work tree) when
// the commit is not set, the module version without a leading "v" when the
// version is not set.
Resolved Resolve();

// Resolve's rule over given values; meta may be null (no metadata).
Resolved resolveFrom(const std::string& buildVersion, const std::string& buildCommit, const base::BuildInfo* meta);

}  // namespace tollvane::version
