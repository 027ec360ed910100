/*
 * Turns the credential command's output and the profile files into checked records. The JSON
 * readers start at read_document, which admits just an object of bounded depth, and then take
 * members from that tree. Command output passes through parse_wire_credential for its shape and
 * read_relay_credential for its content, while error text goes to credential_failure_code. The
 * profile readers ignore keys they do not need, but some also check the raw text to see how a
 * string was written.
 */
#include "desktop/src/targets/desktop_config/credential.h"

#include "desktop/src/targets/desktop_config/client_files.h"

namespace tollvane::desktop::targets {

namespace {

using base::ojson;

// Counts containers with the root object at depth 0, so an array or object at depth 127 passes and
// one at depth 128 is refused.
constexpr int kMaxDepth = 128;

bool within_depth(const ojson& v, int depth) {
  if (!v.is_structured()) return true;
  // Tested before going down, which also bounds this function's own recursion. Scalars have
  // already returned true, so they add no level.
  if (depth >= kMaxDepth) return false;
  for (const auto& child : v) {
    if (!within_depth(child, depth + 1)) return false;
  }
  return true;
}

std::optional<ojson> read_document(std::string_view text) {
  auto doc = base::parseStrict(text);
  if (!doc || !doc->is_object() || !within_depth(*doc, 0)) return std::nullopt;
  return std::move(*doc);
}

// The catalogue entry is closed: one unknown key or wrong type refuses it, and through
// parse_wire_credential the whole credential. "owned_by" and "chat_completions_bridge" may be
// absent and then keep their defaults.
std::optional<ProviderModel> read_provider_model(const ojson& v) {
  if (!v.is_object()) return std::nullopt;
  ProviderModel m;
  bool hasId = false, hasTypes = false;
  for (const auto& [key, value] : v.items()) {
    if (key == "id") {
      if (!value.is_string()) return std::nullopt;
      m.id = value.get<std::string>();
      hasId = true;
    } else if (key == "owned_by") {
      if (!value.is_string()) return std::nullopt;
      m.owned_by = value.get<std::string>();
    } else if (key == "supported_endpoint_types") {
      if (!value.is_array()) return std::nullopt;
      for (const auto& t : value) {
        if (!t.is_string()) return std::nullopt;
        m.supported_endpoint_types.push_back(t.get<std::string>());
      }
      // Set after the loop, so an empty array counts as present.
      hasTypes = true;
    } else if (key == "chat_completions_bridge") {
      if (!value.is_boolean()) return std::nullopt;
      m.chat_completions_bridge = value.get<bool>();
    } else {
      return std::nullopt;
    }
  }
  if (!hasId || !hasTypes) return std::nullopt;
  return m;
}

// The string at the top-level `key` as it stands in the text, without any
// escape sequence in the key or the value.
bool written_plainly(std::string_view text, const std::string& key, const std::string& value) {
  const std::string quotedKey = "\"" + key + "\"";
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  // This is a search of the text, not of the tree. A hit without a colon after it, such as the
  // key's name standing as some other member's value, is passed over and the search goes on.
  for (auto at = text.find(quotedKey); at != std::string_view::npos; at = text.find(quotedKey, at + 1)) {
    std::size_t i = at + quotedKey.size();
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i >= text.size() || text[i] != ':') continue;
    ++i;
    while (i < text.size() && isBlank(text[i])) ++i;
    // Both quotes belong to the comparison, so the value abc does not match a file that holds
    // "abcd".
    const std::string quotedValue = "\"" + value + "\"";
    if (text.substr(i, quotedValue.size()) == quotedValue) return true;
  }
  return false;
}

std::optional<std::string> string_member(const ojson& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A required string member that must stand in the file without escapes.
std::optional<std::string> plain_member(const ojson& doc, std::string_view text, const char* key) {
  auto v = string_member(doc, key);
  if (!v || v->find('\\') != std::string::npos || !written_plainly(text, key, *v)) return std::nullopt;
  return v;
}

}  // namespace

WireCredential::~WireCredential() { wipe(api_key); }
RelayCredential::~RelayCredential() { wipe(api_key); }
ProviderConfig::~ProviderConfig() { wipe(inferenceGatewayApiKey); }

base::Result<WireCredential> parse_wire_credential(std::string_view text) {
  const auto bad = [] { return commandError("invalid_protocol"); };
  auto doc = read_document(text);
  if (!doc) return bad();
  WireCredential c;
  bool hasVersion = false, hasBase = false, hasKey = false;
  for (auto& [key, value] : doc->items()) {
    if (key == "version") {
      // The range is checked on 64 bits before narrowing to int. An unsigned number too large for
      // int64 turns negative in the conversion and is refused too.
      if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 255) return bad();
      c.version = value.get<int>();
      hasVersion = true;
    } else if (key == "base_url") {
      if (!value.is_string()) return bad();
      c.base_url = value.get<std::string>();
      hasBase = true;
    } else if (key == "api_key") {
      if (!value.is_string()) return bad();
      c.api_key = value.get<std::string>();
      // get() made a copy, so the parsed tree still holds the key; this is why the loop takes its
      // values by non-const reference.
      wipe(value.get_ref<std::string&>());
      hasKey = true;
    } else if (key == "expires_at") {
      // A null expiry is the same as none, whereas a null "models" fails its array test below.
      if (value.is_null()) continue;
      if (!value.is_string()) return bad();
      c.expires_at = value.get<std::string>();
    } else if (key == "models") {
      if (!value.is_array()) return bad();
      c.has_models = true;
      for (const auto& m : value) {
        auto model = read_provider_model(m);
        if (!model) return bad();
        c.models.push_back(std::move(*model));
      }
    } else {
      return bad();
    }
  }
  // "expires_at" and "models" are optional; has_models tells an absent list from an empty one.
  if (!hasVersion || !hasBase || !hasKey) return bad();
  return c;
}

base::Result<RelayCredential> read_relay_credential(std::string_view stdout_text) {
  auto wire = parse_wire_credential(stdout_text);
  if (!wire) return wire.error();
  if (wire->version != 1) return commandError("invalid_protocol");
  // The size is in bytes: 8192 passes, 8193 does not.
  if (wire->api_key.empty() || wire->api_key.size() > 8192 || has_control_char(wire->api_key))
    return commandError("invalid_protocol");
  auto base = normalize_relay_base_url(wire->base_url);
  if (!base) return base.error();
  RelayCredential r;
  r.base_url = std::move(*base);
  // Copied, not moved: the wire record keeps its own key, which its destructor wipes on return.
  r.api_key = wire->api_key;
  r.models = std::move(wire->models);
  return r;
}

std::optional<DesktopConfig> parse_desktop_config(std::string_view text) {
  auto doc = read_document(text);
  if (!doc) return std::nullopt;
  // Read without the plain-text test, so an escaped spelling of the mode is accepted here, unlike
  // in the two readers below.
  auto mode = string_member(*doc, "deploymentMode");
  if (!mode) return std::nullopt;
  return DesktopConfig{*mode};
}

std::optional<ProviderConfig> parse_provider_config(std::string_view text) {
  auto doc = read_document(text);
  if (!doc) return std::nullopt;
  ProviderConfig c;
  auto provider = plain_member(*doc, text, "inferenceProvider");
  auto url = plain_member(*doc, text, "inferenceGatewayBaseUrl");
  auto key = plain_member(*doc, text, "inferenceGatewayApiKey");
  auto scheme = plain_member(*doc, text, "inferenceGatewayAuthScheme");
  // Must follow the plain_member calls, which read the key from this tree. From here on the local
  // optional holds the key, and both paths below wipe it.
  if (auto k = doc->find("inferenceGatewayApiKey"); k != doc->end() && k->is_string()) wipe(k->get_ref<std::string&>());
  if (!provider || !url || !key || !scheme) {
    if (key) wipe(*key);
    return std::nullopt;
  }
  c.inferenceProvider = *provider;
  c.inferenceGatewayBaseUrl = *url;
  c.inferenceGatewayApiKey = *key;
  wipe(*key);
  c.inferenceGatewayAuthScheme = *scheme;
  // Absent or null leaves the kind unset; anything else must be a plainly written string or the
  // whole record is refused.
  if (auto kind = doc->find("inferenceCredentialKind"); kind != doc->end() && !kind->is_null()) {
    auto v = plain_member(*doc, text, "inferenceCredentialKind");
    if (!v) return std::nullopt;
    c.inferenceCredentialKind = *v;
  }
  // ProviderConfig declares a destructor and no move constructor, so the result is a copy and the
  // local's key is wiped as it goes.
  return c;
}

std::optional<Meta> parse_config_meta(std::string_view text) {
  auto doc = read_document(text);
  if (!doc) return std::nullopt;
  auto id = plain_member(*doc, text, "appliedId");
  if (!id) return std::nullopt;
  return Meta{*id};
}

nlohmann::json build_inference_models(const std::vector<ProviderModel>& selected) {
  nlohmann::json out = nlohmann::json::array();
  for (std::size_t i = 0; i < selected.size(); ++i) {
    nlohmann::json e = nlohmann::json::object();
    e["name"] = selected[i].id;
    // The match is case-sensitive and looks anywhere in the id.
    e["supports1m"] = selected[i].id.find("haiku") == std::string::npos;
    // Position decides the default: the first selected model alone gets the tier and preference
    // members, so callers must keep the order. An empty selection gives an empty array.
    if (i == 0) {
      e["anthropicFamilyTier"] = "opus";
      e["isFamilyDefault"] = true;
      e["prefer1m"] = true;
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::string credential_failure_code(std::string_view stderr_text) {
  constexpr std::string_view kMarker = "TOLLVANE_CREDENTIAL_ERROR:";
  const auto at = stderr_text.find(kMarker);
  if (at == std::string_view::npos) return "not_signed_in";
  std::string_view rest = stderr_text.substr(at + kMarker.size());
  std::size_t n = 0;
  while (n < rest.size() && ((rest[n] >= 'a' && rest[n] <= 'z') || rest[n] == '_')) ++n;
  // The code ends at the first byte other than a to z or underscore. After the marker,
  // "no_relay_key: cause" gives no_relay_key and leaves ": cause" for the test below.
  const std::string_view code = rest.substr(0, n);
  if (code == "not_logged_in" || code == "invalid_credentials") return "not_signed_in";
  if (code == "no_relay_key") return std::string(code);
  // The client keeps "unavailable" for a lock it could not take in time; its
  // cause tells that apart from a service that could not be reached.
  constexpr std::string_view kLockTimeout = ": lock credential cache: i/o timeout";
  if (code == "unavailable" && rest.substr(n).starts_with(kLockTimeout)) return "credentials_busy";
  return "unavailable";
}

}  // namespace tollvane::desktop::targets
