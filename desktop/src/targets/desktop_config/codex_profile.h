// The isolated Codex profile: a config.toml whose managed block names the
// relay as Codex's model provider and the app's command-line client as the
// provider's credential command, so the key never sits in the file. Writing
// edits lines, keeping the user's other lines; reading goes through TOML.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/targets/desktop_config/credential.h"
#include "desktop/src/targets/host.h"

namespace tollvane::desktop::targets {

inline constexpr std::string_view kCodexStartMarker = "# >>> tollvane-codex";
inline constexpr std::string_view kCodexEndMarker = "# <<< tollvane-codex";

// Writes the profile for this credential; the profile folder.
base::Result<fs::path> write_codex_profile(const TargetHost& host, const RelayCredential& credential,
                                           const fs::path& sidecar);

// The model Codex is given: the first whose endpoint types hold exactly
// "openai-response".
std::optional<std::string> choose_codex_model(const std::vector<ProviderModel>& models);

base::Result<std::string> render_codex_config(std::string_view current, std::string_view base_url,
                                              const std::optional<std::string>& model, const fs::path& sidecar);
std::string strip_codex_block(std::string_view text);
// The user's own Codex file with the managed block removed; unchanged when it
// holds no start marker, or when its markers do not pair up.
std::string clean_user_codex_config(std::string_view text);
bool has_codex_start_marker(std::string_view text);

struct CodexConfig {
  std::string model_provider;
  std::string name, base_url, wire_api, command;
  std::vector<std::string> args;
};
std::optional<CodexConfig> parse_codex_config(std::string_view text);
bool codex_profile_configured(std::string_view text, const fs::path& sidecar);

// Two paths naming the same file: either separator, repeated separators and
// "." components ignored, letters compared exactly.
bool same_path_text(std::string_view a, std::string_view b);

// A JSON string literal, which is also a TOML basic string: DEL is escaped
// too, since TOML takes it raw in no string.
std::string quote_json_string(std::string_view s);

}  // namespace tollvane::desktop::targets
