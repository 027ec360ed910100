/*
 * Both names are fixed while compiling, from the compiler's predefined macros, so a 32-bit x86
 * build running on a 64-bit machine still answers "386".
 */
#include "base/platform/os.h"

namespace tollvane::platform {

std::string_view currentOS() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string_view currentArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#else
  return "unknown";
#endif
}

}  // namespace tollvane::platform
