// The three interfaces a platform plugs into computer use: the Provider that
// really talks to the desktop, the SnapshotStore that keeps the elements of
// the latest observation, and the OperationLocker that lets one operation run
// at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "cli/internal/computeruse/records.h"

namespace tollvane::computeruse {

class Provider {
 public:
  virtual ~Provider() = default;
  virtual base::Result<computeruse::Capabilities> Capabilities(const base::Context& ctx) = 0;
  virtual base::Result<State> GetState(const base::Context& ctx, const Target& target) = 0;
  virtual base::Result<std::vector<App>> ListApps(const base::Context& ctx) = 0;
  virtual base::Result<std::vector<Window>> ListWindows(const base::Context& ctx, const App& app) = 0;
  virtual base::Error Perform(const base::Context& ctx, const PerformRequest& request) = 0;
  virtual base::Result<PermissionStatus> Permissions(const base::Context& ctx) = 0;
  // The window's pixels as PNG bytes.
  virtual base::Result<std::string> Screenshot(const base::Context& ctx, const Target& target) = 0;
};

// Keeps the latest SnapshotRecord per key (session, process id, window id).
class SnapshotStore {
 public:
  virtual ~SnapshotStore() = default;
  // Succeeds when there is no record.
  virtual base::Error Delete(const base::Context& ctx, const std::string& sessionID, std::int64_t pid,
                             std::int64_t windowID) = 0;
  // ErrSnapshotNotFound (or an error wrapping it) when there is no record.
  virtual base::Result<SnapshotRecord> Load(const base::Context& ctx, const std::string& sessionID, std::int64_t pid,
                                            std::int64_t windowID) = 0;
  virtual base::Error Save(const base::Context& ctx, const SnapshotRecord& record) = 0;
};

// Gives back a lock taken by OperationLocker::Lock; called exactly once.
using ReleaseFunc = std::function<void()>;

// A store shared between processes may also offer this, so that it
// serialises their operations.
class OperationLocker {
 public:
  virtual ~OperationLocker() = default;
  // Waits for exclusive use; the context's error when it ends first.
  virtual base::Result<ReleaseFunc> Lock(const base::Context& ctx) = 0;
};

// The process-local locker: a queue with room for one token, made with its
// token in place. It has no time limit of its own.
std::shared_ptr<OperationLocker> newLocalOperationLocker();

}  // namespace tollvane::computeruse
