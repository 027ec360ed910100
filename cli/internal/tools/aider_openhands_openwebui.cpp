#include "cli/internal/tools/aider_openhands_openwebui.h"

#include "base/gofmt.h"
#include "base/platform/process.h"
#include "base/platform/system.h"
#include "cli/internal/tools/hooks.h"
#include "cli/internal/tools/strutil.h"
#include "cli/internal/tools/writer_support.h"

namespace tollvane::tools {

namespace {

constexpr const char* kAiderModelEnv = "TOLLVANE_AIDER_MODEL";
constexpr const char* kOpenHandsModelEnv = "TOLLVANE_OPENHANDS_MODEL";
constexpr std::string_view kOpenAIPrefix = "openai/";

}  // namespace

base::Result<EnvMap> prepareAider(const std::string& /*baseURL*/, const std::string& /*relayKey*/,
                                  const LaunchEnv& launchEnv) {
  auto required = requiredModelEnv(kAiderModelEnv, launchEnv);
  if (!required) return required.error();
  std::string model = *required;
  if (model.rfind(kOpenAIPrefix, 0) == 0) model.erase(0, kOpenAIPrefix.size());
  if (model.empty()) return base::Error::New(base::goSprintf("%s must name a model", {kAiderModelEnv}));
  auto git = launchEnv.probes().findGit(launchEnv.value("PATH"));
  if (!git) {
    return base::errorf("Aider requires Git, but git is not available: %w",
                        {base::Error::New("exec: \"git\": executable file not found in $PATH")});
  }
  return EnvMap{
      {"PYTHON_DOTENV_DISABLED", "1"},
      {"AIDER_MODEL", std::string(kOpenAIPrefix) + model},
      {"GIT_PYTHON_GIT_EXECUTABLE", git->string()},
  };
}

base::Result<EnvMap> prepareOpenHandsWithModels(const std::string& /*baseURL*/, const std::string& /*relayKey*/,
                                                const std::vector<Model>& models, const LaunchEnv& launchEnv) {
  auto model = requiredModelEnv(kOpenHandsModelEnv, launchEnv);
  if (!model) return model.error();
  if (auto found = findLaunchModel(models, kOpenHandsModelEnv, *model); !found) return found.error();
  return EnvMap{{"LLM_MODEL", std::string(kOpenAIPrefix) + *model}};
}

base::Result<EnvMap> prepareOpenWebUI(const std::string& /*baseURL*/, const std::string& /*relayKey*/,
                                      const LaunchEnv& launchEnv) {
  std::filesystem::path home = platform::homeDirFrom(launchEnv.get("HOME"));
  if (home.empty()) {
    return base::errorf("resolve Open WebUI data directory: %w", {base::Error::New("home directory unknown")});
  }
  return EnvMap{{"DATA_DIR", (home / ".open-webui").string()}};
}

}  // namespace tollvane::tools
