#include "desktop/src/targets/desktop_config/claude_profile.h"

#include <algorithm>

#include "base/strings.h"
#include "base/url_web.h"
#include "desktop/src/sidecar/field_checks.h"
#include "desktop/src/targets/desktop_config/client_files.h"

namespace tollvane::desktop::targets {

namespace {

using json = nlohmann::json;

// An empty or blank file starts from an empty object; anything but an object
// is refused, so a user file that is not ours to rewrite stays as it is.
base::Result<json> starting_object(std::string_view current) {
  if (base::trimSpace(current).empty()) return json::object();
  auto doc = base::parseStrict(current);
  if (!doc || !doc->is_object()) return commandError("invalid_protocol");
  return json::parse(doc->dump());
}

// Two spaces per level, keys in byte order, no final newline.
std::string serialise(const json& v) { return v.dump(2); }

int family_tier(std::string_view id) {
  if (id.find("opus") != std::string_view::npos) return 0;
  if (id.find("sonnet") != std::string_view::npos) return 1;
  if (id.find("haiku") != std::string_view::npos) return 2;
  return 3;
}

bool gateway_url_usable(std::string_view text) {
  auto url = base::parseWebURL(text);
  if (!url || !url->username.empty() || !url->password.empty() || url->query || url->fragment) return false;
  return url->scheme == "https" || (url->scheme == "http" && is_loopback_host(url->host));
}

}  // namespace

fs::path claude_library_entry_path(const fs::path& profile) {
  return profile / "configLibrary" / (std::string(kClaudeEntryId) + ".json");
}
fs::path claude_meta_path(const fs::path& profile) { return profile / "configLibrary" / "_meta.json"; }

bool claude_model_less(std::string_view a, std::string_view b) {
  const int ta = family_tier(a), tb = family_tier(b);
  if (ta != tb) return ta < tb;
  return a < b;
}

std::vector<ProviderModel> select_anthropic_models(const std::vector<ProviderModel>& models) {
  std::vector<ProviderModel> out;
  for (const auto& m : models)
    if (std::find(m.supported_endpoint_types.begin(), m.supported_endpoint_types.end(), "anthropic") !=
        m.supported_endpoint_types.end())
      out.push_back(m);
  std::stable_sort(out.begin(), out.end(),
                   [](const ProviderModel& a, const ProviderModel& b) { return claude_model_less(a.id, b.id); });
  return out;
}

base::Result<std::string> render_claude_desktop_config(std::string_view current) {
  auto obj = starting_object(current);
  if (!obj) return obj.error();
  (*obj)["deploymentMode"] = "3p";
  return serialise(*obj);
}

base::Result<std::string> render_claude_library_entry(std::string_view current, const RelayCredential& credential) {
  auto obj = starting_object(current);
  if (!obj) return obj.error();
  std::string base = credential.base_url;
  if (base.ends_with("/v1")) base.resize(base.size() - 3);
  json& o = *obj;
  // Kept as the desktop app has always written it: every host allowed.
  o["coworkEgressAllowedHosts"] = json::array({"*"});
  o["disableDeploymentModeChooser"] = true;
  o["inferenceCredentialKind"] = "static";
  o["inferenceGatewayApiKey"] = credential.api_key;
  o["inferenceGatewayAuthScheme"] = "bearer";
  o["inferenceGatewayBaseUrl"] = base;
  o["inferenceProvider"] = "gateway";
  o["modelDiscoveryEnabled"] = true;
  o["modelPrefer1mContext"] = true;
  auto selected = select_anthropic_models(credential.models);
  if (selected.empty()) return commandError("no_compatible_models");
  o["inferenceModels"] = build_inference_models(selected);
  std::string text = serialise(o);
  wipe(o["inferenceGatewayApiKey"].get_ref<std::string&>());
  return text;
}

std::string render_claude_meta() {
  json meta = json::object();
  meta["appliedId"] = std::string(kClaudeEntryId);
  meta["entries"] = json::array({json{{"id", std::string(kClaudeEntryId)}, {"name", "Tollvane"}}});
  return serialise(meta);
}

base::Result<fs::path> configure_claude_desktop(const TargetHost& host, const RelayCredential& credential) {
  auto dir = claude_profile_dir(host);
  if (!dir) return dir;
  const fs::path config = *dir / std::string(kClaudeConfigFile);
  {
    auto current = read_text_or_empty(config);
    if (!current) return current.error();
    auto text = render_claude_desktop_config(*current);
    if (!text) return text.error();
    if (auto w = write_file_atomic(config, *text); !w) return w.error();
  }
  {
    const fs::path entry = claude_library_entry_path(*dir);
    auto current = read_text_or_empty(entry);
    if (!current) return current.error();
    auto text = render_claude_library_entry(*current, credential);
    wipe(*current);
    if (!text) return text.error();
    auto w = write_file_atomic(entry, *text, Secret::Yes);
    wipe(*text);
    if (!w) return w.error();
  }
  if (auto w = write_file_atomic(claude_meta_path(*dir), render_claude_meta()); !w) return w.error();
  return *dir;
}

bool claude_profile_configured(const fs::path& profile) {
  auto configText = read_small_file(profile / std::string(kClaudeConfigFile));
  if (!configText) return false;
  auto config = parse_desktop_config(*configText);
  if (!config || config->deploymentMode != "3p") return false;

  auto entryText = read_small_file(claude_library_entry_path(profile));
  if (!entryText) return false;
  auto entry = parse_provider_config(*entryText);
  wipe(*entryText);
  if (!entry || entry->inferenceProvider != "gateway" || entry->inferenceGatewayAuthScheme != "bearer") return false;
  if (entry->inferenceCredentialKind && *entry->inferenceCredentialKind != "static") return false;
  if (!gateway_url_usable(entry->inferenceGatewayBaseUrl)) return false;
  const auto& key = entry->inferenceGatewayApiKey;
  if (key.empty() || key.size() > 8192 || has_control_char(key)) return false;

  auto metaText = read_small_file(claude_meta_path(profile));
  if (!metaText) return false;
  auto meta = parse_config_meta(*metaText);
  return meta && meta->appliedId == kClaudeEntryId;
}

}  // namespace tollvane::desktop::targets
