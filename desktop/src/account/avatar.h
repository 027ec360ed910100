// The account's picture as inline data (media type and base64 text), as the
// client downloads and prints it; no picture is an empty answer.
#pragma once

#include <string_view>

#include "base/json.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop {

inline constexpr std::size_t kAvatarOutputCap = 557056;

// {} or {"mime":…, "data":…}
base::Result<base::ojson> read_account_avatar(std::string_view bytes);
base::Result<base::ojson> account_avatar(AppHandle& app);

}  // namespace tollvane::desktop
