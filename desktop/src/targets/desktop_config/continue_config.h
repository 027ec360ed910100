// Continue's own files (config.yaml and .env under ~/.continue) with one chat
// model that talks to the relay, inside managed blocks that sign-out removes
// again. The key goes into .env only; config.yaml names Continue's secret.
#pragma once

#include <string>
#include <string_view>

#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/targets/desktop_config/credential.h"
#include "desktop/src/targets/host.h"

namespace tollvane::desktop::targets {

inline constexpr std::string_view kContinueBegin = "# >>> tollvane connect >>>";
inline constexpr std::string_view kContinueEnd = "# <<< tollvane connect <<<";

base::Result<fs::path> configure_continue(const TargetHost& host, const RelayCredential& credential);
base::Result<std::nullptr_t> write_continue_config(const fs::path& folder, const RelayCredential& credential);
base::Result<std::string> render_continue_yaml(std::string_view current, std::string_view base_url,
                                               std::string_view model);
base::Result<std::string> render_continue_env(std::string_view current, std::string_view key);
base::Result<std::nullptr_t> remove_continue_blocks(const fs::path& folder);

bool marker_blocks_balanced(std::string_view text);
std::string strip_marker_blocks(std::string_view text);
bool has_begin_marker(std::string_view text);
base::Result<std::string> quote_scalar(std::string_view text);

// The configured test of Continue's two files.
bool continue_configured(const fs::path& folder);

}  // namespace tollvane::desktop::targets
