#include "cli/internal/tools/writer_support.h"

#include <cstdio>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "cli/internal/tools/writers.h"
#include "sdk/config/config.h"

namespace tollvane::tools {

bool hasEndpointType(const Model& model, std::string_view type) {
  const std::string want = base::toLowerASCII(type);
  for (const auto& t : model.SupportedEndpointTypes) {
    if (base::toLowerASCII(t) == want) return true;
  }
  return false;
}

std::string displayNameOrID(const Model& model) {
  std::string name(base::trimSpaceASCII(model.DisplayName));
  return name.empty() ? model.ID : name;
}

base::Result<std::string> requiredModelEnv(const std::string& name, const LaunchEnv& launchEnv) {
  std::string value(launchEnv.trimmed(name));
  if (value.empty()) return base::errorf("%s is required", {name});
  return value;
}

base::Result<const Model*> findLaunchModel(const std::vector<Model>& models, const std::string& envName,
                                           const std::string& chosen) {
  for (const auto& m : models) {
    if (base::trimSpaceASCII(m.ID) == chosen) return &m;
  }
  return base::errorf("%s=%q is absent from the launch catalog", {envName, chosen});
}

base::Result<std::string> encodeText(const std::string& context, const std::function<std::string()>& encode) {
  try {
    return encode();
  } catch (const std::exception& ex) {
    return base::errorf("%s: %w", {context, base::Error::New(ex.what())});
  }
}

base::ojson sortedJSON(const nlohmann::json& value) {
  // nlohmann::json keeps object keys in a std::map, so iteration is already
  // in byte order; ordered_json then keeps that order when written.
  if (value.is_object()) {
    base::ojson out = base::ojson::object();
    for (const auto& [k, v] : value.items()) out[k] = sortedJSON(v);
    return out;
  }
  if (value.is_array()) {
    base::ojson out = base::ojson::array();
    for (const auto& v : value) out.push_back(sortedJSON(v));
    return out;
  }
  switch (value.type()) {
    case nlohmann::json::value_t::null: return nullptr;
    case nlohmann::json::value_t::boolean: return value.get<bool>();
    case nlohmann::json::value_t::number_integer: return value.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float: return value.get<double>();
    case nlohmann::json::value_t::string: return value.get<std::string>();
    default: return nullptr;  // binary and discarded values never reach a writer
  }
}

namespace {

bool bareKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string tomlKey(std::string_view key) {
  bool bare = !key.empty();
  for (char c : key) bare = bare && bareKeyChar(c);
  return bare ? std::string(key) : tomlBasicQuote(key);
}

namespace {

// Removes a prepared home on destruction unless released, so that a fill
// that fails or throws half-way leaves nothing behind.
class PreparedHomeGuard {
 public:
  explicit PreparedHomeGuard(std::filesystem::path home) : home_(std::move(home)) {}
  PreparedHomeGuard(const PreparedHomeGuard&) = delete;
  PreparedHomeGuard& operator=(const PreparedHomeGuard&) = delete;
  ~PreparedHomeGuard() {
    if (!released_) removePreparedHomeAfterQuiet(home_);
  }
  void release() { released_ = true; }

 private:
  std::filesystem::path home_;
  bool released_ = false;
};

}  // namespace

base::Result<EnvMap> withPreparedHome(std::string_view shortName, const LaunchEnv& launchEnv,
                                      const PreparedHomeFill& fill) {
  auto home = newPreparedHome(shortName, launchEnv);
  if (!home) return home.error();
  PreparedHomeGuard guard(*home);
  auto env = fill(*home);
  if (!env) return env.error();
  guard.release();
  (*env)[kPreparedHomeMarker] = home->string();
  return env;
}

base::Result<EnvMap> preparePersistentOrPreparedHome(
    std::string_view shortName, const std::string& persistentName, const std::string& homeEnv, bool withModels,
    const LaunchEnv& launchEnv, const std::function<base::Error(const std::filesystem::path&)>& write) {
  auto configDir = launchEnv.config().Dir();
  if (!configDir) return base::errorf("resolve tollvane config dir: %w", {configDir.error()});
  if (withModels) {
    return withPreparedHome(shortName, launchEnv, [&](const std::filesystem::path& home) -> base::Result<EnvMap> {
      if (base::Error e = base::ensureDir(home, 0700)) return base::errorf("create %s: %w", {persistentName, e});
      if (base::Error e = write(home)) return e;
      return EnvMap{{homeEnv, home.string()}};
    });
  }
  const std::filesystem::path home = *configDir / persistentName;
  if (base::Error e = base::ensureDir(home, 0700)) return base::errorf("create %s: %w", {persistentName, e});
  return EnvMap{{homeEnv, home.string()}};
}

}  // namespace tollvane::tools
