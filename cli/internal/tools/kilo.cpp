/*
 * Moves models past a version threshold to another endpoint type, has the OpenCode builder produce
 * the provider document, and returns that document under Kilo's own variables. The version test
 * drives the move, and the move decides which provider the builder files a model under. The
 * prepared folder may come from the builder or be made here, so the last step handles both cases.
 */
#include "cli/internal/tools/kilo.h"

#include <optional>

#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/opencode.h"
#include "cli/internal/tools/strutil.h"
#include "cli/internal/tools/writer_support.h"
#include "cli/internal/tools/writers.h"

namespace tollvane::tools {

namespace fs = std::filesystem;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the digit run starting at i.
std::size_t digitRun(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size() && isDigit(s[j])) ++j;
  return j - i;
}

std::optional<long long> number(std::string_view digits) {
  long long v = 0;
  if (!parseDecimal(digits, v)) return std::nullopt;  // overflow
  return v;
}

}  // namespace

bool kiloInjectsPromptCacheBreakpoint(std::string_view id) {
  constexpr std::string_view kPrefix = "gpt-";
  // The leftmost "gpt-<digits>.<digits>": digit runs are greedy, so the only
  // candidate at each position is the longest run on each side of the dot.
  for (std::size_t at = id.find(kPrefix); at != std::string_view::npos; at = id.find(kPrefix, at + 1)) {
    const std::size_t majorAt = at + kPrefix.size();
    const std::size_t majorLen = digitRun(id, majorAt);
    if (majorLen == 0 || majorAt + majorLen >= id.size() || id[majorAt + majorLen] != '.') continue;
    const std::size_t minorAt = majorAt + majorLen + 1;
    const std::size_t minorLen = digitRun(id, minorAt);
    if (minorLen == 0) continue;
    auto major = number(id.substr(majorAt, majorLen));
    auto minor = number(id.substr(minorAt, minorLen));
    // An overflowing number settles the answer as false; later matches are not tried.
    if (!major || !minor) return false;
    return *major > 5 || (*major == 5 && *minor > 5);
  }
  for (std::size_t at = id.find(kPrefix); at != std::string_view::npos; at = id.find(kPrefix, at + 1)) {
    const std::size_t majorAt = at + kPrefix.size();
    const std::size_t majorLen = digitRun(id, majorAt);
    if (majorLen == 0) continue;
    auto major = number(id.substr(majorAt, majorLen));
    return major && *major > 5;
  }
  return false;
}

std::vector<Model> kiloBuilderModels(const std::vector<Model>& models) {
  std::vector<Model> copy = models;
  for (auto& m : copy) {
    // Replacing the whole list drops openai-response, the type buildOpenCodeConfig tests for, so
    // the model lands under tollvane instead of tollvane-responses.
    if (hasEndpointType(m, "openai-response") && kiloInjectsPromptCacheBreakpoint(m.ID)) {
      m.SupportedEndpointTypes = {"openai"};
    }
  }
  return copy;
}

base::Result<EnvMap> prepareKiloWithModels(const std::string& baseURL, const std::string& /*relayKey*/,
                                           const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  auto chosen = requiredModelEnv(kKiloModelEnv, launchEnv);
  if (!chosen) return chosen.error();
  // The key argument can be empty because the builder ignores it and writes an environment
  // reference instead.
  auto built = prepareOpenCodeWithModels(baseURL, "", kiloBuilderModels(models), *chosen, launchEnv);
  if (!built) return built.error();
  const EnvMap& vars = *built;
  auto value = [&](const char* key) {
    auto it = vars.find(key);
    return it == vars.end() ? std::string() : it->second;
  };
  const std::string content = value(kOpenCodeConfigEnv);
  std::string home = value(kPreparedHomeMarker);
  if (content.empty()) {
    // The caller gets only an error and never learns this path, so the builder's folder has to be
    // removed here.
    if (!home.empty()) removePreparedHomeAfterQuiet(home);
    return base::Error::New("Kilo provider config is empty");
  }
  // The builder makes a folder only when there are tmux instructions, but KILO_CONFIG_DIR needs
  // one on every launch.
  if (home.empty()) {
    auto prepared = newPreparedHome("kilo", launchEnv);
    if (!prepared) return prepared.error();
    home = prepared->string();
  }
  return EnvMap{
      {"KILO_CONFIG_DIR", home},
      {kPreparedHomeMarker, home},
      {"KILO_CONFIG_CONTENT", content},
      {"KILO_DISABLE_PROJECT_CONFIG", "true"},
  };
}

}  // namespace tollvane::tools
