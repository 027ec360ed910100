#include "cli/cmd/use/launch_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "base/log_line.h"
#include "sdk/config/config.h"

namespace tollvane::cmd {

std::shared_ptr<LaunchLogger> LaunchLogger::discard() { return std::shared_ptr<LaunchLogger>(new LaunchLogger()); }

std::shared_ptr<LaunchLogger> LaunchLogger::open(const config::Store& store, std::string_view name) {
  auto logger = discard();
  auto path = store.EnsureLogPath(name);
  if (!path) return logger;
  logger->fd_ = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  return logger;
}

LaunchLogger::~LaunchLogger() { close(); }

void LaunchLogger::line(std::string_view text) {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return;
  const std::string out = base::stampedLogLine(text);
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void LaunchLogger::close() {
  std::lock_guard lock(mu_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tollvane::cmd
