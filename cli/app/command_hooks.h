// What single commands reach beyond the context's services: the build's
// version, the running executable, the release signing key, the update
// check's release lookup and the benchmark import. Each context carries its
// own: the real context the real ones, a test the ones it needs, so no run
// sees another's.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/result.h"
#include "cli/internal/tools/tool.h"
#include "cli/internal/version/version.h"

namespace tollvane::base {
class Context;
}
namespace tollvane::api {
class Client;
struct BenchmarkRunUpload;
struct BenchmarkImportReceipt;
}  // namespace tollvane::api

namespace tollvane::app {

struct Context;

// The self-update: the build's version, the running executable (empty when
// it cannot be found) and the release signing key (empty: none).
struct UpdateHooks {
  std::function<version::Resolved()> resolve;
  std::function<std::string()> executable;
  std::function<std::string()> signingKey;
};

// The start-up update check: its release lookup and that lookup's deadline.
struct UpdateCheckHooks {
  std::chrono::milliseconds lookupTimeout{2500};
  std::function<base::Result<std::string>(Context&, const base::Context&)> fetch;
};

// The signed import of a benchmark report.
using BenchmarkImportFunc = std::function<base::Result<api::BenchmarkImportReceipt>(
    const base::Context&, const api::Client*, const api::BenchmarkRunUpload&)>;

struct CommandHooks {
  UpdateHooks update;
  UpdateCheckHooks updateCheck;
  BenchmarkImportFunc benchmarkImport;
  // What the tool writers and the program search ask of the machine.
  tools::LaunchProbes launch = tools::realLaunchProbes();
};

}  // namespace tollvane::app
