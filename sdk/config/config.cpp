#include "sdk/config/config.h"

#include <chrono>
#include <mutex>
#include <system_error>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/lock_holder.h"
#include "base/platform/process.h"
#include "base/platform/syserror.h"
#include "base/platform/system.h"
#include "base/strings.h"

namespace tollvane::config {

namespace {

using base::Error;
using base::ojson;

constexpr std::string_view kCredentialsFile = "credentials.json";
constexpr std::string_view kSettingsFile = "settings.json";
// Both records are a few hundred bytes; a bound keeps a stray huge file
// from costing every command its time and memory.
constexpr std::uintmax_t kMaxRecordBytes = 256 * 1024;
constexpr std::string_view kSettingsRemedy =
    "; correct the file, or run 'tollvane settings reset' to go back to the defaults";

std::string_view trimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// Decoding helpers: keys the record does not know are ignored; a null value
// leaves the field as it is; a value of the wrong type is a decoding error.
std::string typeError(const char* want, const ojson& v, std::string_view key) {
  return std::string("json: cannot unmarshal ") + v.type_name() + " into field " + std::string(key) + " of type " +
         want;
}

Error getString(const ojson& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return Error::New(typeError("string", *it, key));
  out = it->get<std::string>();
  return {};
}

Error getInt(const ojson& obj, const char* key, std::int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return Error::New(typeError("int64", *it, key));
    out = static_cast<std::int64_t>(u);
    return {};
  }
  if (!it->is_number_integer()) return Error::New(typeError("int64", *it, key));
  out = it->get<std::int64_t>();
  return {};
}

Error getBool(const ojson& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_boolean()) return Error::New(typeError("bool", *it, key));
  out = it->get<bool>();
  return {};
}

Error getOptBool(const ojson& obj, const char* key, std::optional<bool>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_boolean()) return Error::New(typeError("bool", *it, key));
  out = it->get<bool>();
  return {};
}

Error getStringMap(const ojson& obj, const char* key, std::map<std::string, std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_object()) return Error::New(typeError("map[string]string", *it, key));
  for (auto m = it->begin(); m != it->end(); ++m) {
    if (m->is_null()) {
      out[m.key()] = "";
      continue;
    }
    if (!m->is_string()) return Error::New(typeError("string", *m, key));
    out[m.key()] = m->get<std::string>();
  }
  return {};
}

base::Result<ojson> parseObject(std::string_view text) {
  auto doc = base::parseJSON(text);
  if (!doc) return doc.error();
  if (!doc->is_object())
    return Error::New(std::string("json: cannot unmarshal ") + doc->type_name() + " into an object record");
  return doc;
}

std::string lookupSetting(const std::map<std::string, std::string>& m, std::string_view key) {
  auto it = m.find(std::string(key));
  return it == m.end() ? std::string() : it->second;
}

void setSetting(std::map<std::string, std::string>& m, std::string_view key, std::string_view value) {
  if (value.empty()) {
    m.erase(std::string(key));
    return;
  }
  m[std::string(key)] = std::string(value);
}

}  // namespace

// ---- Settings methods ----

std::string Settings::ToolModel(std::string_view tool) const { return lookupSetting(ToolModels, tool); }
std::string Settings::ToolReasoningLevel(std::string_view tool) const {
  return lookupSetting(ToolReasoningLevels, tool);
}
void Settings::SetToolModel(std::string_view tool, std::string_view model) { setSetting(ToolModels, tool, model); }
void Settings::SetToolReasoningLevel(std::string_view tool, std::string_view level) {
  setSetting(ToolReasoningLevels, tool, level);
}

// ---- Paths ----

base::Result<fs::path> ConfigDirFor(std::string_view xdgConfigHome, const fs::path& home) {
  if (!xdgConfigHome.empty()) return fs::path(xdgConfigHome) / "tollvane";
  if (home.empty()) return base::wrap(Error::New("$HOME is not defined"), "resolve home dir");
  return home / ".config" / "tollvane";
}

base::Result<fs::path> ConfigDir() {
  return ConfigDirFor(platform::getenv("XDG_CONFIG_HOME").value_or(""), platform::homeDir());
}

struct Store::Decoded {
  // One record's last text and its decoding.
  template <typename Record>
  struct Last {
    std::string text;
    std::optional<Record> record;
  };
  std::mutex mu;
  Last<Credentials> credentials;
  Last<Settings> settings;

  // The record of `text`: the kept one when the text is the same, else
  // `decode`'s, kept when it succeeds.
  template <typename Record, typename Decode>
  base::Result<Record> decode(Last<Record> Decoded::*last, std::string text, Decode&& fresh) {
    {
      std::lock_guard lock(mu);
      const Last<Record>& l = this->*last;
      if (l.record && l.text == text) return *l.record;
    }
    base::Result<Record> r = fresh(text);
    if (r) {
      std::lock_guard lock(mu);
      this->*last = {std::move(text), *r};
    }
    return r;
  }
};

Store::Store(fs::path dir) : dir_(std::move(dir)), decoded_(std::make_shared<Decoded>()) {}

Store::Store(base::Result<fs::path> dir) : dir_(std::move(dir)), decoded_(std::make_shared<Decoded>()) {}

base::Result<fs::path> Store::EnsureLogPath(std::string_view name) const {
  auto dir = Dir();
  if (!dir) return dir.error();
  if (Error e = base::ensureDir(*dir, 0700)) return base::wrap(e, "create config dir");
  return *dir / std::string(name);
}

base::Result<fs::path> Store::credentialsPath() const {
  auto dir = Dir();
  if (!dir) return dir.error();
  return *dir / std::string(kCredentialsFile);
}

base::Result<fs::path> Store::settingsPath() const {
  auto dir = Dir();
  if (!dir) return dir.error();
  return *dir / std::string(kSettingsFile);
}

// ---- File texts ----

std::string encodeCredentials(const Credentials& c) {
  base::Record r;
  r.set("api_base", c.APIBase);
  r.set("access_token", c.AccessToken);
  r.optional("relay_key", c.RelayKey);
  r.optional("relay_key_token_id", c.RelayKeyTokenID);
  r.optional("relay_key_system_checked", c.RelayKeySystemChecked);
  r.optional("refresh_token", c.RefreshToken);
  r.optional("relay_key_expires_at", c.RelayKeyExpiresAt);
  r.optional("oauth_client_id", c.OAuthClientID);
  r.optional("user_id", c.UserID);
  r.optional("username", c.Username);
  r.optional("role", c.Role);
  r.optional("avatar_url", c.AvatarURL);
  return base::goMarshal(r.json(), "  ");
}

std::string encodeSettings(const Settings& s) {
  base::Record r;
  r.optional("language", s.Language);
  r.optional("menu_layout", s.MenuLayout);
  r.optional("gateway_region", s.GatewayRegion);
  // Three states: an answer of false is written, an absent answer is not.
  if (s.CodexHookTrustBypass) r.set("codex_hook_trust_bypass", *s.CodexHookTrustBypass);
  if (s.DangerousMode) r.set("dangerous_mode", *s.DangerousMode);
  r.optional("terminal_mode", s.TerminalMode);
  auto mapJSON = [](const std::map<std::string, std::string>& m) {
    ojson o = ojson::object();
    for (const auto& [k, v] : m) o[k] = v;  // std::map is in byte order, as the file wants
    return o;
  };
  if (!s.ToolModels.empty()) r.set("tool_models", mapJSON(s.ToolModels));
  if (!s.ToolReasoningLevels.empty()) r.set("tool_reasoning_levels", mapJSON(s.ToolReasoningLevels));
  return base::goMarshal(r.json(), "  ");
}

base::Result<Credentials> decodeCredentials(std::string_view text) {
  auto doc = parseObject(text);
  if (!doc) return doc.error();
  Credentials c;
  const ojson& o = *doc;
  for (Error e :
       {getString(o, "api_base", c.APIBase), getString(o, "access_token", c.AccessToken),
        getString(o, "relay_key", c.RelayKey), getInt(o, "relay_key_token_id", c.RelayKeyTokenID),
        getBool(o, "relay_key_system_checked", c.RelayKeySystemChecked), getString(o, "refresh_token", c.RefreshToken),
        getInt(o, "relay_key_expires_at", c.RelayKeyExpiresAt), getString(o, "oauth_client_id", c.OAuthClientID),
        getInt(o, "user_id", c.UserID), getString(o, "username", c.Username), getInt(o, "role", c.Role),
        getString(o, "avatar_url", c.AvatarURL)}) {
    if (e) return e;
  }
  return c;
}

base::Result<Settings> decodeSettings(std::string_view text) {
  auto doc = parseObject(text);
  if (!doc) return doc.error();
  Settings s;
  const ojson& o = *doc;
  for (Error e : {getString(o, "language", s.Language), getString(o, "menu_layout", s.MenuLayout),
                  getString(o, "gateway_region", s.GatewayRegion),
                  getOptBool(o, "codex_hook_trust_bypass", s.CodexHookTrustBypass),
                  getOptBool(o, "dangerous_mode", s.DangerousMode), getString(o, "terminal_mode", s.TerminalMode),
                  getStringMap(o, "tool_models", s.ToolModels),
                  getStringMap(o, "tool_reasoning_levels", s.ToolReasoningLevels)}) {
    if (e) return e;
  }
  return s;
}

// ---- Load / Save ----

base::Result<Credentials> Store::Load() const {
  auto path = credentialsPath();
  if (!path) return path.error();
  auto text = base::readFile(*path, kMaxRecordBytes);
  if (!text) {
    if (base::is(text.error(), base::ErrNotExist)) return ErrNotLoggedIn;
    return base::wrap(text.error(), "read credentials");
  }
  auto c = decoded_->decode(&Decoded::credentials, std::move(*text), [](std::string_view t) {
    auto d = decodeCredentials(t);
    if (d) d->APIBase = normalizeAPIBase(d->APIBase);
    return d;
  });
  if (!c) return base::wrap(c.error(), "parse credentials: " + path->string());
  return c;
}

void sweepStaleTempFiles(const fs::path& dir, std::chrono::seconds minAge) {
  base::sweepStaleTemps(dir / std::string(kCredentialsFile), minAge);
}

namespace {

// A session a user linked in from elsewhere or made read-only is refused, not
// replaced by a file of our own beside what they meant.
const base::WriteOptions kCredentialsWrite{
    .mode = 0600, .sync = true, .createDirs = false, .label = "credentials", .refuseLink = true, .keepReadOnly = true};

}  // namespace

Error Store::Save(const Credentials& c) const {
  auto dir = Dir();
  if (!dir) return dir.error();
  if (Error e = base::ensureDir(*dir, 0700)) return base::wrap(e, "mkdir config");
  Error e = base::writeFileAtomic(*dir / std::string(kCredentialsFile), encodeCredentials(c), kCredentialsWrite);
  sweepStaleTempFiles(*dir);
  return e;
}

Error Store::CheckSave() const {
  auto dir = Dir();
  if (!dir) return dir.error();
  if (Error e = base::ensureDir(*dir, 0700)) return base::wrap(e, "mkdir config");
  return base::checkWritable(*dir / std::string(kCredentialsFile), kCredentialsWrite);
}

Error Store::Delete() const {
  auto path = credentialsPath();
  if (!path) return path.error();
  // The session may live in the link's target, which removing the link
  // would leave behind while sign-out reported success.
  if (auto link = base::linkTarget(*path))
    return base::wrap(Error::Wrapf(base::ErrIsLink, path->string() + " is a link to " + link->string() +
                                                        "; remove that file and the link by hand"),
                      "remove credentials");
  std::error_code ec;
  if (!fs::remove(*path, ec) && ec && ec != std::errc::no_such_file_or_directory)
    return base::wrap(platform::pathError("remove", *path, ec.value()), "remove credentials");
  // Whoever changes credentials.json holds the credentials lock, as the
  // caller does now: any temporary copy left is a killed writer's.
  sweepStaleTempFiles(path->parent_path(), base::kTempGrace);
  return {};
}

base::Result<Settings> Store::LoadSettings() const {
  auto path = settingsPath();
  if (!path) return path.error();
  auto text = base::readFile(*path, kMaxRecordBytes);
  if (!text) {
    if (base::is(text.error(), base::ErrNotExist)) return Settings{};
    if (base::is(text.error(), base::ErrNotRegular) || base::is(text.error(), base::ErrFileTooLarge))
      return base::Error::Wrapf(text.error(),
                                "read settings: " + text.error().message() + std::string(kSettingsRemedy));
    return base::wrap(text.error(), "read settings");
  }
  auto s = decoded_->decode(&Decoded::settings, std::move(*text), decodeSettings);
  if (!s)
    return base::Error::Wrapf(
        s.error(), "parse settings: " + path->string() + ": " + s.error().message() + std::string(kSettingsRemedy));
  return s;
}

namespace {

constexpr std::string_view kSettingsLockFile = "settings.lock";

// The configuration directory, created, with the settings lock held.
base::Result<std::pair<fs::path, base::FileLock>> lockSettings(const Store& store) {
  auto dir = store.Dir();
  if (!dir) return dir.error();
  if (Error e = base::ensureDir(*dir, 0700)) return base::wrap(e, "mkdir config");
  const fs::path path = *dir / std::string(kSettingsLockFile);
  auto lock = base::FileLock::acquire(path, kSettingsLockWait);
  if (!lock && base::is(lock.error(), base::ErrLockTimeout)) {
    std::optional<base::LockHolder> holder = base::lockHolderOf(path);
    return base::wrap(
        base::lockWaitGaveUp("the settings lock", holder, holder && holder->stopped, kSettingsLockWait, ""),
        "lock settings");
  }
  if (!lock) return base::wrap(lock.error(), "lock settings");
  // Names this process to another that would wait for the lock.
  (void)lock->recordHolder();
  return std::pair{*dir, std::move(*lock)};
}

Error writeSettings(const fs::path& dir, const Settings& s) {
  Error e = base::writeFileAtomic(
      dir / std::string(kSettingsFile), encodeSettings(s),
      {.mode = 0644, .createDirs = false, .label = "settings", .refuseLink = true, .keepReadOnly = true});
  if (base::is(e, base::ErrIsLink) || base::is(e, base::ErrReadOnly)) return base::wrap(e, "save settings");
  return e;
}

}  // namespace

Error Store::SaveSettings(const Settings& s) const {
  auto locked = lockSettings(*this);
  if (!locked) return locked.error();
  return writeSettings(locked->first, s);
}

base::Result<Settings> Store::UpdateSettings(const std::function<void(Settings&)>& change) const {
  auto locked = lockSettings(*this);
  if (!locked) return locked.error();
  auto s = LoadSettings();
  if (!s) return s.error();
  change(*s);
  if (Error e = writeSettings(locked->first, *s)) return e;
  return s;
}

// ---- API base ----

std::string normalizeAPIBase(std::string_view b) {
  b = trimTrailingSlashes(b);
  if (b.empty()) return std::string(deployment::kGlobalAPIBase);
  return std::string(b);
}

bool isOfficialAPIBase(std::string_view b) {
  const std::string n = normalizeAPIBase(b);
  return n == deployment::kGlobalAPIBase || n == deployment::kCNAPIBase;
}

std::string EffectiveGatewayRegion(std::string_view region) {
  const std::string r = base::toLowerASCII(base::trimSpaceASCII(region));
  return (r == "cn" || r == "china") ? "cn" : "global";
}

std::string APIBaseForGatewayRegion(std::string_view region) {
  return std::string(EffectiveGatewayRegion(region) == "cn" ? deployment::kCNAPIBase : deployment::kGlobalAPIBase);
}

std::string Store::ResolveAPIBaseForBase(std::string_view stored) const {
  std::string base;
  if (!base::trimSpaceASCII(stored).empty()) {
    base = normalizeAPIBase(stored);  // trailing slashes only; blanks around are kept
    if (!isOfficialAPIBase(base)) return base;
  }
  if (auto s = LoadSettings(); s && !base::trimSpaceASCII(s->GatewayRegion).empty())
    return APIBaseForGatewayRegion(s->GatewayRegion);
  return base.empty() ? std::string(deployment::kGlobalAPIBase) : base;
}

std::string Store::ResolveAPIBase(std::string_view explicitBase) const {
  std::string_view e = trimTrailingSlashes(base::trimSpaceASCII(explicitBase));
  if (!e.empty()) return std::string(e);
  auto c = Load();
  if (!c) return ResolveAPIBaseForBase("");
  return ResolveAPIBaseForBase(c->APIBase);
}

}  // namespace tollvane::config
