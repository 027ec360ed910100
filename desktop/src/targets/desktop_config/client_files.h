// The file operations the desktop client writers share: where each client's
// files live, reading a file that is about to be edited, replacing a file
// whole, refusing links, reading a file whose content is only tested, and
// checking the relay base URL.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/targets/host.h"

namespace tollvane::desktop::targets {

// The roaming application-data folder (APPDATA; XDG_CONFIG_HOME or
// ~/.config on Linux) and the user's profile folder (USERPROFILE; HOME).
base::Result<fs::path> app_data_folder(const TargetHost& host);
base::Result<fs::path> user_profile_folder(const TargetHost& host);

// The isolated profiles' folders, relative to the application-data folder.
inline constexpr std::string_view kCodexProfileFolder = "Tollvane Connect/Codex";
inline constexpr std::string_view kClaudeProfileFolder = "Claude-Tollvane";

// "Tollvane Connect/Codex" and "Claude-Tollvane" under the application-data
// folder, ".continue" under the profile; "unavailable" when unresolvable.
base::Result<fs::path> codex_profile_dir(const TargetHost& host);
base::Result<fs::path> claude_profile_dir(const TargetHost& host);
base::Result<fs::path> continue_config_dir(const TargetHost& host);

// Removes the folder at `relative` under the application-data folder with
// everything in it, following no link below the application-data folder: a
// linked folder on the way is "invalid_protocol" and nothing is removed
// through it. Missing is success; other failures "unavailable".
base::Result<std::nullptr_t> remove_app_data_folder(const TargetHost& host, std::string_view relative);

// The code for a failed file operation: "disk_full" when the disk or quota
// is full, else "unavailable".
std::string file_failure_code(const base::Error& err);

// The whole file as UTF-8; a missing file reads as "". Anything else,
// invalid UTF-8 included: "unavailable".
base::Result<std::string> read_text_or_empty(const fs::path& path);

enum class Secret { No, Yes };
// Replaces the file whole (temporary file in the same folder, rename),
// owner-only; a file holding a secret is also flushed to disk before the
// rename. Missing folders are created. Failure: "disk_full" or "unavailable".
base::Result<std::nullptr_t> write_file_atomic(const fs::path& path, std::string_view bytes,
                                               Secret secret = Secret::No);

// A link: "invalid_protocol"; missing or anything else: fine; metadata that
// cannot be read: "unavailable".
base::Result<std::nullptr_t> ensure_not_link(const fs::path& path);

// A file of 1 to 1,048,576 bytes read whole, or nothing.
std::optional<std::string> read_small_file(const fs::path& path);

// The relay base URL as checked (https, or http to a loopback host; no user
// information, query or fragment; a path ending in "/v1"), with its trailing
// slashes removed; "invalid_protocol" otherwise.
base::Result<std::string> normalize_relay_base_url(std::string_view text);

// A code point below 32 or from 127 to 159 (or text that is not UTF-8).
bool has_control_char(std::string_view text);

// Overwrites the whole buffer, spare capacity included, before it is freed.
void wipe(std::string& s);

// The lines of a text split at LF; one CR before the LF belongs to the line
// end; a final LF opens no empty line.
std::vector<std::string_view> split_lines(std::string_view text);

// Whether the marker lines (trimmed lines equal to `begin` or `end`) pair
// up: no begin inside a block, no end outside one, no block left open.
bool marker_pairs_balanced(std::string_view text, std::string_view begin, std::string_view end);

}  // namespace tollvane::desktop::targets
