#include "cli/cmd/use/launch_log.h"

#include <ctime>

#include "base/log_line.h"
#include "base/platform/descriptors.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

std::shared_ptr<LaunchLogger> LaunchLogger::discard() { return std::shared_ptr<LaunchLogger>(new LaunchLogger()); }

std::shared_ptr<LaunchLogger> LaunchLogger::open(const config::Store& store, std::string_view name) {
  auto logger = discard();
  auto path = store.EnsureLogPath(name);
  if (!path) return logger;
  if (auto fd = platform::openPrivateAppend(*path)) logger->fd_ = *fd;
  return logger;
}

LaunchLogger::~LaunchLogger() { close(); }

void LaunchLogger::line(std::string_view text) {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return;
  (void)platform::writeAll(fd_, base::stampedLogLine(text));
}

void LaunchLogger::close() {
  std::lock_guard lock(mu_);
  platform::closeDescriptor(fd_);
  fd_ = -1;
}

}  // namespace tollvane::cmd
