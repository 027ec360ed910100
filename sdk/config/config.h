// The per-user configuration directory of the command-line client and the two
// files in it that hold the session (credentials.json) and the user's local
// preferences (settings.json), plus the rule that picks the service API base
// (explicit option, stored base, gateway region).
//
// Nothing here locks credentials.json: whoever reads, changes and saves it as
// one step holds the credentials lock around the whole step. Changes of
// settings.json go through UpdateSettings, which holds a lock of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/deployment.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/result.h"

namespace tollvane::config {

namespace fs = std::filesystem;

// "not logged in": no credentials.json. Returned unwrapped by Load.
inline const base::Sentinel ErrNotLoggedIn{"not logged in"};

// The stored sign-in session. Field order is the key order in the file.
// Two kinds share this record: an account session (access token of the
// service, user id, name, cached relay key) and an OAuth relay-key session
// (access_token == relay_key, refresh_token, expiry, oauth_client_id).
struct Credentials {
  std::string APIBase;                 // api_base (always written)
  std::string AccessToken;             // access_token (always written)
  std::string RelayKey;                // relay_key
  std::int64_t RelayKeyTokenID = 0;    // relay_key_token_id
  bool RelayKeySystemChecked = false;  // relay_key_system_checked
  std::string RefreshToken;            // refresh_token
  std::int64_t RelayKeyExpiresAt = 0;  // relay_key_expires_at (Unix seconds, 0 = none)
  std::string OAuthClientID;           // oauth_client_id
  std::int64_t UserID = 0;             // user_id
  std::string Username;                // username
  std::int64_t Role = 0;               // role
  std::string AvatarURL;               // avatar_url

  // An administrator has role 10 or above.
  bool IsAdmin() const { return Role > 9; }
  // Both refresh_token and oauth_client_id are set.
  bool IsOAuthSession() const { return !RefreshToken.empty() && !OAuthClientID.empty(); }

  bool operator==(const Credentials&) const = default;
};

// The user's local preferences. Every key is left out of the file when empty
// or absent; the optional booleans have three states (absent = never answered).
struct Settings {
  std::string Language;                                    // language
  std::string MenuLayout;                                  // menu_layout: "grouped" (also empty) or "nested"
  std::string GatewayRegion;                               // gateway_region: "global" or "cn"
  std::optional<bool> CodexHookTrustBypass;                // codex_hook_trust_bypass
  std::optional<bool> DangerousMode;                       // dangerous_mode
  std::string TerminalMode;                                // terminal_mode: "native", "tmux" or empty
  std::map<std::string, std::string> ToolModels;           // tool_models
  std::map<std::string, std::string> ToolReasoningLevels;  // tool_reasoning_levels

  std::string ToolModel(std::string_view tool) const;
  std::string ToolReasoningLevel(std::string_view tool) const;
  // An empty value deletes the entry.
  void SetToolModel(std::string_view tool, std::string_view model);
  void SetToolReasoningLevel(std::string_view tool, std::string_view level);

  bool operator==(const Settings&) const = default;
};

// How long a change of settings.json waits for another process's change
// before it gives "lock settings: i/o timeout".
inline constexpr std::chrono::milliseconds kSettingsLockWait{10000};

// The folder "tollvane" in `xdgConfigHome` when that is non-empty, else in
// <home>/.config. Only computes the path. Error "resolve home dir: %w" when
// `home` is empty too.
base::Result<fs::path> ConfigDirFor(std::string_view xdgConfigHome, const fs::path& home);

// ConfigDirFor this process's $XDG_CONFIG_HOME and home folder. The program's
// entry asks it once and hands the folder on in a Store.
base::Result<fs::path> ConfigDir();

// The configuration folder of one user and the files in it. Every read and
// write names its folder through the store it is asked of, so two stores on
// two folders can be used side by side, from different threads too.
class Store {
 public:
  explicit Store(fs::path dir);
  // A folder that could not be found: every operation gives `dir`'s error.
  explicit Store(base::Result<fs::path> dir);

  // The folder; only computes the path.
  base::Result<fs::path> Dir() const { return dir_; }

  // Creates the folder (0700, with parents) and returns `name` joined to it.
  // "create config dir: %w" when the creation fails.
  base::Result<fs::path> EnsureLogPath(std::string_view name) const;

  base::Result<fs::path> credentialsPath() const;
  base::Result<fs::path> settingsPath() const;

  // Reads credentials.json: a missing file is ErrNotLoggedIn; other failures
  // "read credentials: %w" / "parse credentials: <path>: %w", the file named
  // in both (anything but a regular file, or one over 256 KiB, is refused
  // unread). The loaded api_base is normalised (trailing slashes removed,
  // empty becomes the global base).
  base::Result<Credentials> Load() const;

  // Writes credentials.json whole: exclusive temporary "credentials.json.tmp-<n>"
  // (0600), fsync, rename over the file; the temporaries killed writers left
  // are swept before and after (at once when their writer no longer runs,
  // else once older than 5 minutes). A failed Save leaves the old file
  // untouched. A linked or read-only credentials.json is refused, the refusal
  // naming the file ("refuse to replace <path>: ...").
  base::Error Save(const Credentials& c) const;

  // Whether Save could replace credentials.json now: the configuration folder
  // is created when missing, and the refusals of Save (a link, a read-only
  // file) and a folder this process cannot create files in are reported
  // before anything is asked of the user. Nothing is written.
  base::Error CheckSave() const;

  // Removes credentials.json; a missing file is success ("remove credentials: %w").
  // A link is refused, since the session would stay in its target. Every
  // temporary copy that a killed writer left goes too: the caller holds the
  // credentials lock, so no writer is at work.
  base::Error Delete() const;

  // A missing settings.json gives empty Settings and no error;
  // "read settings: %w" / "parse settings: <path>: %w" otherwise, the file
  // named and the way out ("settings reset") given.
  base::Result<Settings> LoadSettings() const;

  // Writes settings.json whole through "settings.json.tmp-<n>", mode 0644,
  // under the settings lock. A linked or read-only settings.json is refused
  // ("save settings: %w"). Use UpdateSettings to change one preference.
  base::Error SaveSettings(const Settings& s) const;

  // Reads settings.json afresh, applies `change` and writes the record back,
  // all under the settings lock ("settings.lock", a byte-range lock beside
  // settings.json), so that processes changing different preferences at the
  // same time never lose each other's changes. Gives the record as written.
  // Errors: "lock settings: %w", and those of LoadSettings and SaveSettings.
  base::Result<Settings> UpdateSettings(const std::function<void(Settings&)>& change) const;

  // The API base for an explicit option value (possibly empty): a non-blank
  // explicit base wins, trimmed and without trailing slashes; else the stored
  // base through ResolveAPIBaseForBase.
  std::string ResolveAPIBase(std::string_view explicitBase) const;

  // The API base for a stored base: custom bases are kept (without trailing
  // slashes); an empty or official base follows the gateway region setting.
  std::string ResolveAPIBaseForBase(std::string_view storedBase) const;

 private:
  base::Result<fs::path> dir_;
  // The last text read of each record and what it decoded to, shared by the
  // copies of this store: a record read again with the same bytes (a launch
  // reads the session before and again under the credentials lock) is not
  // decoded again. Any change of the bytes decodes afresh.
  struct Decoded;
  std::shared_ptr<Decoded> decoded_;
};

// The file texts (two-space indent, key order of the records, no final newline)
// and their readers; exposed for tests and the settings command.
std::string encodeCredentials(const Credentials& c);
std::string encodeSettings(const Settings& s);
base::Result<Credentials> decodeCredentials(std::string_view text);
base::Result<Settings> decodeSettings(std::string_view text);

// Removes the temporary copies of credentials.json ("credentials.json.tmp-<n>")
// in `dir` that a killed writer left (base::sweepStaleTemps: at once when
// their writer no longer runs, else once older than `minAge`); errors ignored.
void sweepStaleTempFiles(const fs::path& dir, std::chrono::seconds minAge = base::kStaleTempAge);

// "cn" for "cn" or "china" (any case, blanks trimmed), else "global".
std::string EffectiveGatewayRegion(std::string_view region);
std::string APIBaseForGatewayRegion(std::string_view region);

bool isOfficialAPIBase(std::string_view base);
// Trailing "/" removed; an empty result becomes the global base.
std::string normalizeAPIBase(std::string_view base);

}  // namespace tollvane::config
