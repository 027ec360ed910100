// Operating-system failures as error values, worded like the rest of the
// program's errors ("open /x/y: permission denied"). A missing file carries
// base::ErrNotExist, an existing one base::ErrExist, a refused access
// base::ErrPermission, a full disk or quota base::ErrNoSpace and a read-only
// file system base::ErrReadOnly, so callers test the condition, never the text.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tollvane::platform {

// The error for an errno value: its description in lower case
// ("no such file or directory").
base::Error errnoError(int err);

// "<op> <path>: <description>", keeping errnoError(err) as the cause.
base::Error pathError(std::string_view op, const std::filesystem::path& path, int err);

}  // namespace tollvane::platform
