// The plain-text log of a launch's local servers: one file in the
// configuration directory, lines prefixed with the local date and time,
// opened for appending and created owner-only. A log that cannot be opened
// drops its lines; it never fails a launch.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tollvane::config {
class Store;
}

namespace tollvane::cmd {

class LaunchLogger {
 public:
  // Opens `name` in the store's configuration directory (a discarding
  // logger when that fails).
  static std::shared_ptr<LaunchLogger> open(const config::Store& store, std::string_view name);
  // A logger that drops every line.
  static std::shared_ptr<LaunchLogger> discard();
  ~LaunchLogger();
  LaunchLogger(const LaunchLogger&) = delete;
  LaunchLogger& operator=(const LaunchLogger&) = delete;

  // Writes one line ("2026/12/14 09:30:00 " + text + "\n"). Thread-safe.
  void line(std::string_view text);
  void close();

 private:
  LaunchLogger() = default;
  std::mutex mu_;
  int fd_ = -1;
};

}  // namespace tollvane::cmd
