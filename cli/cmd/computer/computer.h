// `tollvane computer`: the command-line face of the computer-use service.
// It takes one subcommand with its options, checks them, calls one service
// operation and prints the result for people or as one JSON envelope
// ({"ok", "result", "error"}) for programs such as AI agents.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "cli/app/context.h"
#include "cli/internal/computeruse/records.h"
#include "cli/internal/computeruse/service.h"

namespace tollvane::cmd::computer {

// The operations the command needs of the computer-use service.
class commandService {
 public:
  virtual ~commandService() = default;
  virtual base::Result<computeruse::Capabilities> Capabilities(const base::Context& ctx) = 0;
  virtual base::Result<computeruse::PermissionStatus> Permissions(const base::Context& ctx) = 0;
  virtual base::Result<std::vector<computeruse::App>> ListApps(const base::Context& ctx) = 0;
  virtual base::Result<std::vector<computeruse::Window>> ListWindows(const base::Context& ctx,
                                                                     const std::string& app) = 0;
  virtual base::Result<computeruse::State> GetAppState(const base::Context& ctx,
                                                       const computeruse::StateRequest& req) = 0;
  virtual base::Result<std::string> Screenshot(const base::Context& ctx, const computeruse::StateRequest& req) = 0;
  virtual base::Result<computeruse::State> Perform(const base::Context& ctx, const computeruse::ActionRequest& req) = 0;
};

// The command's interface over a computer-use service.
std::unique_ptr<commandService> newCommandService(std::shared_ptr<computeruse::Service> service);

// The words after `computer`. Builds this build's service, and cancels its
// work on an interrupt or terminate signal.
base::Error Run(app::Context& ctx, const app::Words& words);

// The flow once the service is built.
base::Error run(const base::Context& ctx, const app::Words& words, commandService& service, std::istream& in,
                std::ostream& out);

// The envelope's error: the coded error along the chain, else
// "internal_error" with the error's text.
computeruse::Error asCodedError(const base::Error& err);

}  // namespace tollvane::cmd::computer
