#include "desktop/src/window/graphics_device.h"

#include <unistd.h>

#include <cctype>
#include <string>
#include <system_error>

namespace tollvane::desktop {

namespace {

// Whether a device in the folder whose name is the prefix followed by a
// number can be opened for reading and writing by this user: one that
// cannot (not in the device's group) leaves the web view on the software
// renderer all the same.
bool hasNumbered(const std::filesystem::path& folder, const std::string& prefix) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        std::isdigit(static_cast<unsigned char>(name[prefix.size()])) &&
        ::access(it->path().c_str(), R_OK | W_OK) == 0)
      return true;
  }
  return false;
}

}  // namespace

bool has_graphics_device(const std::filesystem::path& devices) {
  return hasNumbered(devices / "dri", "card") || hasNumbered(devices / "dri", "renderD") ||
         hasNumbered(devices, "nvidia");
}

}  // namespace tollvane::desktop
