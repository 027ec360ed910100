// What the server tests share.
#pragma once

#include <filesystem>

namespace tollvane::base::server {

// The threads this process runs now.
inline int threadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace tollvane::base::server
