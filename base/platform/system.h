// System services: the URL opener, the clipboard tool, known folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace tollvane::platform {

// Opens a URL with the system's default handler (xdg-open here; rundll32
// url.dll,FileProtocolHandler on Windows), without waiting for it.
base::Error openURL(const std::string& url);

// Puts text on the clipboard through the system tool fed on standard input
// (clip on Windows; wl-copy, xclip or xsel here, the first found on PATH).
base::Error copyToClipboard(const std::string& text);

// The user's home folder.
std::filesystem::path homeDir();
// The home folder a HOME value names when it is not empty (a command's or a
// launch's own variables), else this process's.
std::filesystem::path homeDirFrom(const std::optional<std::string>& home);

}  // namespace tollvane::platform
