// The operating system and processor this build runs on, by the names the
// release archives and the tools' folders go by ("linux", "amd64" …, as Go
// names them).
#pragma once

#include <string_view>

namespace tollvane::platform {

// "linux", "darwin" or "windows".
std::string_view currentOS();

// "amd64", "arm64" or "386"; "unknown" on any other processor.
std::string_view currentArch();

// Whether the named system is Windows: code that decides per system takes
// the name as a value (currentOS() in production) so tests can act as
// another one.
inline bool isWindows(std::string_view os) { return os == "windows"; }

}  // namespace tollvane::platform
