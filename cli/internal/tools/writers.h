// Helpers shared by the per-tool configuration writers: atomic file writes,
// TOML quoting, Codex's bundled model metadata, and prepared homes (one
// throw-away folder per launch under <config dir>/sessions).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "cli/internal/tools/tool.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

// Writes `data` to a temporary file beside `path` (owner-only), chmods it to
// `mode` and renames it over `path`. The folder must exist. Errors:
// "create temp for %s: %w", "write %s: %w", "chmod %s: %w", "close %s: %w",
// "rename %s: %w" with the target path.
base::Error writeFileAtomic(const fs::path& path, std::string_view data, unsigned mode);

// `text` as a valid TOML basic string (also a valid YAML double-quoted
// scalar): quotes, backslashes and control characters escaped (\b \t \n \f \r,
// else \u00XX), invalid UTF-8 replaced by U+FFFD; everything else kept. A raw
// control character or invalid UTF-8 would make the whole file unreadable.
std::string tomlBasicQuote(std::string_view text);

// `source` asked at most once, however many callers ask and from whatever
// thread; later callers get the same output or the same failure.
std::function<base::Result<std::string>()> askedOnce(std::function<base::Result<std::string>()> source);

// Standard output of `codex debug models --bundled`, run at most once per
// process (askedOnce). A launch asks through its LaunchEnv's probes, whose
// default this is.
base::Result<std::string> codexModelMetadata();

// <config dir>/codex-home (path only; nothing is created).
base::Result<fs::path> persistentCodexHome(const config::Store& store);

// Removes the Codex profile copy that belongs to a prepared home (any home:
// one that is not a Codex home needs nothing and succeeds).
base::Error removePreparedCodexProfile(const fs::path& home, const config::Store& store);

// ---- prepared homes ------------------------------------------------------

// Markers a preparation may put into its overlay; the launch takes them out.
inline constexpr const char* kPreparedHomeMarker = "__TOLLVANE_PREPARED_HOME";
inline constexpr const char* kPreparedArgvJSONMarker = "__TOLLVANE_PREPARED_ARGV_JSON";
inline constexpr const char* kPreparedSettingsArgMarker = "__TOLLVANE_PREPARED_SETTINGS_ARG";
// Owner record inside each prepared home: one process id per line.
inline constexpr const char* kPreparedOwnerFile = ".tollvane-owner";
// Record in a prepared Codex home naming its profile copy.
inline constexpr const char* kCodexProfileRecordFile = ".tollvane-codex-profile";

// <config dir>/sessions, or "resolve tollvane config dir: %w".
base::Result<fs::path> preparedHomeRoot(const config::Store& store);

// Creates <root>/<shortName>-<random> (0700) with its owner file, sweeping
// stale homes first. shortName is the catalogue name, "qwen" for qwen-code
// and "kimi" for kimi-code.
base::Result<fs::path> newPreparedHome(std::string_view shortName, const LaunchEnv& launchEnv);

// Removes the home and keeps removing it until it stays absent for 100 ms
// (gives up after about one second). Silent.
void removePreparedHomeAfterQuiet(const fs::path& home);

// Takes the argument markers out of the overlay; gives the arguments to put
// before the user's own.
std::vector<std::string> TakePreparedArgs(EnvMap& overlay);

// A launch's prepared home: the once-only clean-up that removes it, and the
// record of the started tool as its second owner. Both empty when there is
// nothing to remove or the home is not inside the root.
struct PreparedHomeRun {
  std::function<void()> cleanup;
  std::function<void(int pid)> adopt;
  explicit operator bool() const { return static_cast<bool>(cleanup); }
};

// Takes the home marker out of the overlay; gives what the launch does with
// the home it names.
PreparedHomeRun TakePreparedHome(EnvMap& overlay, const LaunchEnv& launchEnv);

// Records the process as a further owner of the prepared home.
void adoptPreparedHome(const fs::path& home, int pid);

}  // namespace tollvane::tools
