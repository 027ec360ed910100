// The platform-independent core of computer use, between the `computer`
// command and a platform Provider: it checks every request before the
// provider is asked, lets one operation run at a time, resolves an app
// selector to one running application and one of its windows, records the
// elements of every observation so that a later action can address them by
// number, refuses expired snapshots and replaced windows, and redacts what it
// returns.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "cli/internal/computeruse/provider.h"
#include "cli/internal/computeruse/records.h"

namespace tollvane::computeruse {

struct ServiceOptions {
  // The clock that stamps and ages snapshots and screenshots; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> now;
  // Where observation screenshots go; empty: screenshotDir().
  std::filesystem::path screenshotDir;
};

class Service {
 public:
  Service(std::shared_ptr<Provider> provider, std::shared_ptr<SnapshotStore> store, ServiceOptions options = {});

  base::Result<computeruse::Capabilities> Capabilities(const base::Context& ctx);
  base::Result<PermissionStatus> Permissions(const base::Context& ctx);
  base::Result<std::vector<App>> ListApps(const base::Context& ctx);
  base::Result<App> ResolveApp(const base::Context& ctx, const std::string& selector);
  base::Result<std::vector<Window>> ListWindows(const base::Context& ctx, const std::string& selector);
  base::Result<State> GetAppState(const base::Context& ctx, const StateRequest& req);
  // The provider's PNG bytes, unchanged; no file is written.
  base::Result<std::string> Screenshot(const base::Context& ctx, const StateRequest& req);
  base::Result<State> Perform(const base::Context& ctx, const ActionRequest& req);

 private:
  struct Held;
  struct Cached;
  base::Result<std::unique_ptr<Held>> lock(const base::Context& ctx);
  base::Result<App> resolveAppLocked(const base::Context& ctx, const std::string& selector);
  base::Result<Target> resolveTarget(const base::Context& ctx, const std::string& selector,
                                     const std::optional<std::int64_t>& windowIndex,
                                     const std::optional<std::int64_t>& windowID);
  base::Result<State> getAppStateLocked(const base::Context& ctx, const StateRequest& req);
  base::Result<Cached> cachedElement(const base::Context& ctx, const std::string& sessionID, std::int64_t index,
                                     const Target& target);

  std::shared_ptr<Provider> provider_;
  std::shared_ptr<SnapshotStore> store_;
  std::shared_ptr<OperationLocker> locker_;
  std::function<std::chrono::system_clock::time_point()> now_;
  std::filesystem::path screenshotDir_;
};

// A service over the provider and store; the store is also the locker when
// it offers Lock, else a process-local locker is made.
std::shared_ptr<Service> NewService(std::shared_ptr<Provider> provider, std::shared_ptr<SnapshotStore> store,
                                    ServiceOptions options = {});

// The service of this build: the unsupported provider and snapshot store.
base::Result<std::shared_ptr<Service>> NewDefaultService();

}  // namespace tollvane::computeruse
