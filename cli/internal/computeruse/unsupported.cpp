#include "cli/internal/computeruse/unsupported.h"

#include <string>

#include "cli/internal/computeruse/errors.h"

namespace tollvane::computeruse {

namespace {

class unsupportedProviderImpl : public Provider {
 public:
  base::Result<computeruse::Capabilities> Capabilities(const base::Context&) override {
    computeruse::Capabilities c;
    c.Provider = "unsupported";
    c.ProviderVersion = "1.0.0";
    c.ProtocolVersion = 1;
    c.Platform = kUnsupportedPlatformName;
    return c;
  }
  base::Result<State> GetState(const base::Context&, const Target&) override { return unsupportedPlatformError(); }
  base::Result<std::vector<App>> ListApps(const base::Context&) override { return unsupportedPlatformError(); }
  base::Result<std::vector<Window>> ListWindows(const base::Context&, const App&) override {
    return unsupportedPlatformError();
  }
  base::Error Perform(const base::Context&, const PerformRequest&) override { return unsupportedPlatformError(); }
  base::Result<PermissionStatus> Permissions(const base::Context&) override { return unsupportedPlatformError(); }
  base::Result<std::string> Screenshot(const base::Context&, const Target&) override {
    return unsupportedPlatformError();
  }
};

class unsupportedSnapshotStoreImpl : public SnapshotStore {
 public:
  base::Error Delete(const base::Context&, const std::string&, std::int64_t, std::int64_t) override {
    return unsupportedPlatformError();
  }
  base::Result<SnapshotRecord> Load(const base::Context&, const std::string&, std::int64_t, std::int64_t) override {
    return unsupportedPlatformError();
  }
  base::Error Save(const base::Context&, const SnapshotRecord&) override { return unsupportedPlatformError(); }
};

}  // namespace

base::Error unsupportedPlatformError() {
  return NewError(code::kUnsupportedPlatform,
                  std::string("computer use is currently supported on macOS; this build is running on ") +
                      kUnsupportedPlatformName);
}

std::shared_ptr<Provider> unsupportedProvider() { return std::make_shared<unsupportedProviderImpl>(); }
std::shared_ptr<SnapshotStore> unsupportedSnapshotStore() { return std::make_shared<unsupportedSnapshotStoreImpl>(); }

}  // namespace tollvane::computeruse
