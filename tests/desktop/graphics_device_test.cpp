/*
 * Lays out a made-up device folder for each case in a temporary directory and compares
 * has_graphics_device with the expected answer; ordinary files stand in for device nodes, so the
 * names alone decide.
 */
#include "desktop/src/window/graphics_device.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tollvane::desktop {
namespace {

TEST(GraphicsDevice, DeviceFolderTable) {
  struct Case {
    std::string what;
    std::vector<std::string> files;  // below the device folder; a trailing slash makes a folder
    bool device;
  };
  const std::vector<Case> cases = {
      {"no device folder at all", {}, false},
      {"a virtual display's devices", {"null", "shm/", "pts/0", "fuse"}, false},
      {"an empty DRM folder", {"dri/"}, false},
      {"a render node", {"dri/renderD128"}, true},
      {"a display card alone", {"dri/card0"}, true},
      {"DRM names without a number", {"dri/by-path/", "dri/cardx", "dri/renderD"}, false},
      {"an NVIDIA card without DRM", {"nvidiactl", "nvidia0"}, true},
      {"NVIDIA's control nodes alone", {"nvidiactl", "nvidia-modeset", "nvidia-uvm"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    // Nothing creates this folder when the case lists no files, which is how the first case gets a
    // path that does not exist.
    const auto devices = dir / "dev";
    for (const auto& f : c.files) {
      const auto path = devices / f;
      // For dri/card0 the parent dri is made here and the file below; for dri/ the folder itself
      // is the whole entry.
      std::filesystem::create_directories(f.ends_with('/') ? path : path.parent_path());
      if (!f.ends_with('/')) std::ofstream(path).put('\n');
    }
    EXPECT_EQ(has_graphics_device(devices), c.device);
  }
}

}  // namespace
}  // namespace tollvane::desktop
