// Whether the machine offers the web view a graphics device to compose its
// pages on. Without one, WebKit's "hardware" acceleration runs on Mesa's
// software rasteriser: the web process then keeps its software GL state,
// rasteriser threads and textures (over a hundred megabytes for the app's
// page, more in a larger window) for work the processor does either way.
// The web view paints on the processor instead there.
#pragma once

#include <filesystem>

namespace tollvane::desktop {

// True when the device folder holds a DRM device (/dev/dri/card*,
// /dev/dri/renderD*) or an NVIDIA one (/dev/nvidia<n>), whichever of them
// the driver gives, that this user may open.
bool has_graphics_device(const std::filesystem::path& devices = "/dev");

}  // namespace tollvane::desktop
