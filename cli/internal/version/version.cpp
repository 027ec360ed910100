#include "cli/internal/version/version.h"

#ifndef TOLLVANE_BUILD_VERSION
#define TOLLVANE_BUILD_VERSION "dev"
#endif
#ifndef TOLLVANE_BUILD_COMMIT
#define TOLLVANE_BUILD_COMMIT "unknown"
#endif

namespace tollvane::version {

const char* const BuildVersion = TOLLVANE_BUILD_VERSION;
const char* const BuildCommit = TOLLVANE_BUILD_COMMIT;

Resolved resolveFrom(const std::string& buildVersion, const std::string& buildCommit, const base::BuildInfo* meta) {
  Resolved r{buildVersion, buildCommit};
  if ((buildVersion != "dev" && buildCommit != "unknown") || meta == nullptr) return r;
  if (buildCommit == "unknown" && !meta->revision.empty()) {
    r.commit = meta->revision.substr(0, 12);
    if (meta->modified) r.commit += "-dirty";
  }
  // "(devel)" is what a development build records as its own module version.
  if (buildVersion == "dev" && !meta->version.empty() && meta->version != "(devel)") {
    r.version = meta->version[0] == 'v' ? meta->version.substr(1) : meta->version;
  }
  return r;
}

Resolved Resolve() { return resolveFrom(BuildVersion, BuildCommit, &base::buildInfo()); }

}  // namespace tollvane::version
