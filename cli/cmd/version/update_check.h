// The start-up update check: on an interactive console, before the launcher
// or a command runs, the newest release is looked up and, when it is newer
// than the running build, the user is asked to update now, later, or never
// for that version. `update_check.json` remembers the lookups and answers so
// that a failing lookup is not repeated for an hour and the question is not
// asked again within 12 hours.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "cli/app/context.h"

namespace tollvane::cmd {

struct updateCheckCache {
  std::int64_t checked_at = 0;
  std::int64_t last_fetch_attempt_at = 0;
  std::string latest_version;
  std::string skipped_version;
  std::int64_t last_prompted_at = 0;
};

// True when an upgrade ran and the program must end now.
bool MaybePromptUpdate(app::Context& ctx, std::string_view commandWord);

base::Result<std::filesystem::path> updateCheckCachePath(app::Context& ctx);
// None for a missing or unparsable file; other read errors are returned.
base::Result<std::optional<updateCheckCache>> loadUpdateCheckCache(app::Context& ctx);
base::Error saveUpdateCheckCache(app::Context& ctx, const updateCheckCache& c);
updateCheckCache refreshUpdateCheckCacheSync(app::Context& ctx, const std::optional<updateCheckCache>& old);
bool updatePromptable(app::Context& ctx, const std::string& running, const std::optional<updateCheckCache>& c);
bool handleUpdatePrompt(app::Context& ctx, const std::string& running, updateCheckCache c);

}  // namespace tollvane::cmd
