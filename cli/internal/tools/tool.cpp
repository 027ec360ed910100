#include "cli/internal/tools/tool.h"

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/internal/tools/strutil.h"

namespace tollvane::tools {

namespace {

base::Error notSupportedTransparent(const Tool& t) {
  return base::errorf("transparent mode is not supported for %s yet", {t.Name});
}

// "http://127.0.0.1:" or "http://[::1]:", then only a port and an optional
// path: a prefix test alone would let "http://127.0.0.1:@host" name another
// host through its user-info part.
bool loopbackProxyURL(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("http://127.0.0.1:")) {
    rest = url.substr(17);
  } else if (url.starts_with("http://[::1]:")) {
    rest = url.substr(13);
  } else {
    return false;
  }
  std::size_t i = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
  if (i == rest.size()) return true;
  if (rest[i] != '/') return false;
  return rest.find_first_of("@?#", i) == std::string_view::npos;
}

}  // namespace

EnvMap Tool::Env(const std::string& baseURL, const std::string& relayKey) const {
  if (!envFn) return {};
  return envFn(baseURL, relayKey);
}

bool Tool::InstallPromptDefault() const { return !InstallCmdUnixOnly; }

std::string LaunchEnv::trimmed(const std::string& name) const {
  return std::string(base::trimSpaceASCII(get(name).value_or("")));
}

base::Result<EnvMap> Tool::Prepare(const std::string& baseURL, const std::string& relayKey,
                                   const LaunchEnv& launchEnv) const {
  return PrepareWithModels(baseURL, relayKey, {}, "", launchEnv);
}

base::Result<EnvMap> Tool::PrepareWithModels(const std::string& baseURL, const std::string& relayKey,
                                             const std::vector<Model>& models, const std::string& bootModel,
                                             const LaunchEnv& launchEnv) const {
  if (prepareCatalogFn) return prepareCatalogFn(baseURL, relayKey, models, bootModel, launchEnv);
  if (prepareFn) return prepareFn(baseURL, relayKey, launchEnv);
  return EnvMap{};
}

bool Tool::SupportsTransparent() const { return static_cast<bool>(transparentEnvFn); }

base::Result<TransparentEnvResult> Tool::TransparentEnv(const std::string& proxyURL, const std::string& caPath) const {
  if (!transparentEnvFn) return notSupportedTransparent(*this);
  // Only a proxy on this machine may see the traffic it re-routes.
  if (!loopbackProxyURL(proxyURL)) return base::Error::New("transparent connector proxy must be loopback HTTP");
  if (base::trimSpaceASCII(caPath).empty()) return base::Error::New("transparent connector CA path is required");
  TransparentEnvResult out;
  out.env["HTTPS_PROXY"] = proxyURL;
  out.env["https_proxy"] = proxyURL;
  out.remove = {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy", "TOLLVANE_RELAY_KEY"};
  TransparentEnvResult hook = transparentEnvFn(caPath);
  for (auto& [k, v] : hook.env) out.env[k] = v;
  out.remove.insert(out.remove.end(), hook.remove.begin(), hook.remove.end());
  return out;
}

base::Result<EnvMap> Tool::PrepareTransparent(const LaunchEnv& launchEnv) const {
  return PrepareTransparentWithModels({}, "", launchEnv);
}

base::Result<EnvMap> Tool::PrepareTransparentWithModels(const std::vector<Model>& models, const std::string& bootModel,
                                                        const LaunchEnv& launchEnv) const {
  if (!transparentEnvFn) return notSupportedTransparent(*this);
  if (prepareTransparentCatalogFn) return prepareTransparentCatalogFn(models, bootModel, launchEnv);
  if (prepareTransparentFn) return prepareTransparentFn(launchEnv);
  return EnvMap{};
}

base::Result<ToolPtr> Lookup(std::string_view name) {
  if (ToolPtr t = Find(base::toLowerASCII(name))) return t;
  return base::errorf("unknown tool %q — supported: %s", {name, joinStrings(DisplayOrder(), ", ")});
}

std::string ErrToolNotFound::Error() const {
  if (!Tool) return "tool is not installed.";
  return Tool->ExecName + " is not installed.\n  " + Tool->InstallHint;
}

base::Error toolNotFoundError(const Tool& tool) {
  ErrToolNotFound e{&tool};
  return base::Error::WithPayload(e.Error(), e);
}

std::string joinBase(std::string_view base, std::string_view suffix) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (suffix.empty()) return std::string(base);
  std::string out(base);
  if (suffix.front() != '/') out += '/';
  out += suffix;
  return out;
}

PrepareCatalogFn ignoreBootModel(PrepareModelsFn f) {
  return [f = std::move(f)](const std::string& baseURL, const std::string& relayKey, const std::vector<Model>& models,
                            const std::string&,
                            const LaunchEnv& launchEnv) { return f(baseURL, relayKey, models, launchEnv); };
}

TransparentEnvResult transparentClaudeEnv(const std::string& caPath) {
  TransparentEnvResult r;
  // The intercepting proxy re-routes this origin to the relay.
  r.env["ANTHROPIC_BASE_URL"] = "https://api.anthropic.com";
  r.env["ANTHROPIC_AUTH_TOKEN"] = kTransparentPlaceholderKey;
  for (const char* k : {"ENABLE_TOOL_SEARCH", "CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY", "CLAUDE_CODE_USE_GATEWAY",
                        "CLAUDE_CODE_DISABLE_ADVISOR_TOOL"}) {
    r.env[k] = "1";
  }
  r.env["NODE_EXTRA_CA_CERTS"] = caPath;
  r.remove = {"ANTHROPIC_API_KEY", "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX", "CLAUDE_CODE_USE_FOUNDRY"};
  return r;
}

TransparentEnvResult transparentStandaloneClaudeEnv(const std::string& caPath) {
  TransparentEnvResult r = transparentClaudeEnv(caPath);
  r.env["ENABLE_PROMPT_CACHING_1H"] = "1";
  return r;
}

TransparentEnvResult transparentCodexEnv(const std::string& caPath) {
  TransparentEnvResult r;
  r.env["OPENAI_API_KEY"] = kTransparentPlaceholderKey;
  r.env["CODEX_CA_CERTIFICATE"] = caPath;
  r.remove = {"OPENAI_BASE_URL", "OPENAI_API_BASE", "CODEX_API_KEY"};
  return r;
}

}  // namespace tollvane::tools
