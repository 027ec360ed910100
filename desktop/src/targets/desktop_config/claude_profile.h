// The isolated Claude Desktop profile: three JSON files that send every
// inference to the relay as an external gateway. Existing files are kept
// apart from the keys set here; _meta.json is replaced whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/targets/desktop_config/credential.h"
#include "desktop/src/targets/host.h"

namespace tollvane::desktop::targets {

inline constexpr std::string_view kClaudeEntryId = "00000000-0000-4000-8000-000000000001";
inline constexpr std::string_view kClaudeConfigFile = "claude_desktop_config.json";

fs::path claude_library_entry_path(const fs::path& profile);
fs::path claude_meta_path(const fs::path& profile);

base::Result<fs::path> configure_claude_desktop(const TargetHost& host, const RelayCredential& credential);
base::Result<std::string> render_claude_desktop_config(std::string_view current);
base::Result<std::string> render_claude_library_entry(std::string_view current, const RelayCredential& credential);
std::string render_claude_meta();

// The models with the "anthropic" endpoint type, in the credential's order,
// then ordered opus, sonnet, haiku, others (stable; ids byte by byte within).
std::vector<ProviderModel> select_anthropic_models(const std::vector<ProviderModel>& models);
bool claude_model_less(std::string_view a, std::string_view b);

// The three files read back: a profile this app wrote for a usable gateway.
bool claude_profile_configured(const fs::path& profile);

}  // namespace tollvane::desktop::targets
