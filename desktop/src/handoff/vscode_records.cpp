/*
 * Checks the JSON that enters the editor hand-off and writes the JSON that leaves it. Sidecar
 * output is parsed first and then goes through the same key and URL checks as a direct call to
 * check_handoff_credential. A registry record only confirms the pinned release; the download URL
 * is assembled from constants and the configured origin, and redirects are later judged against
 * the same hosts. A refused credential or record yields one code whichever rule failed, and no
 * state is kept between calls.
 */
#include "desktop/src/handoff/vscode_records.h"

#include "base/json.h"
#include "base/url_web.h"
#include "desktop/src/targets/desktop_config/client_files.h"
#include "desktop/src/targets/desktop_config/credential.h"

namespace tollvane::desktop::handoff {

namespace {

constexpr int kMaxDepth = 128;
constexpr std::size_t kMaxKeyBytes = 8192;

base::Error invalidProtocol() { return commandError("invalid_protocol"); }

bool within_depth(const base::ojson& v, int depth) {
  if (!v.is_structured()) return true;
  // The outermost container has depth 0, so the 128th nested one (depth 127) passes and the 129th
  // is refused; this also bounds the recursion.
  if (depth >= kMaxDepth) return false;
  for (const auto& child : v)
    if (!within_depth(child, depth + 1)) return false;
  return true;
}

// Appends `s` as a JSON string literal.
void appendJSONString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the c < 0x20 test
    // and index kHex out of range.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

bool within_record_depth(const base::ojson& value) { return within_depth(value, 0); }

HandoffCredentialSource::~HandoffCredentialSource() { targets::wipe(api_key); }

base::Result<HandoffCredentialSource> check_handoff_credential(std::string_view base_url, std::string_view api_key) {
  if (api_key.empty() || api_key.size() > kMaxKeyBytes || targets::has_control_char(api_key)) return invalidProtocol();
  auto base = targets::normalize_relay_base_url(base_url);
  if (!base) return invalidProtocol();
  HandoffCredentialSource c;
  c.base_url = std::move(*base);
  c.api_key.assign(api_key);
  return c;
}

base::Result<HandoffCredentialSource> read_handoff_credential(std::string_view stdout_text) {
  auto wire = targets::parse_wire_credential(stdout_text);
  if (!wire || wire->has_models || wire->version != 1) return invalidProtocol();
  return check_handoff_credential(wire->base_url, wire->api_key);
}

base::Result<OpenVsxDownload> read_openvsx_release(std::string_view body, const OpenVsxHosts& hosts) {
  auto doc = base::parseStrict(body);
  if (!doc || !doc->is_object() || !within_record_depth(*doc)) return invalidProtocol();
  // The pointer refers into doc and lives only as long as it; a missing key and a non-string value
  // both give null.
  auto text = [&](const char* key) -> const std::string* {
    auto it = doc->find(key);
    return it != doc->end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* ns = text("namespace");
  const std::string* name = text("name");
  const std::string* version = text("version");
  auto downloadable = doc->find("downloadable");
  if (!ns || !name || !version || downloadable == doc->end() || !downloadable->is_boolean()) return invalidProtocol();
  if (*ns != kExtensionNamespace || *name != kExtensionName || *version != kExtensionVersion ||
      !downloadable->get<bool>())
    return invalidProtocol();
  // Nothing in the record can steer the download: version already equals the constant here, giving
  // /file/tollvane-ai.tollvane-vscode-2.1.0.vsix as the ending.
  const std::string url = hosts.api_origin + "/api/" + std::string(kExtensionNamespace) + "/" +
                          std::string(kExtensionName) + "/" + *version + "/file/" + std::string(kExtensionId) + "-" +
                          *version + ".vsix";
  auto parsed = base::parseWebURL(url);
  if (!parsed || parsed->scheme != "https") return invalidProtocol();
  return OpenVsxDownload{*version, parsed->href()};
}

base::Error openvsx_redirect_policy(const OpenVsxHosts& hosts, const std::string& next,
                                    const std::vector<std::string>& via) {
  const auto refused = [] { return base::Error::New(kOpenVsxRedirectRefused); };
  auto target = base::parseWebURL(next);
  if (!target || target->scheme != "https") return refused();
  auto api = base::parseWebURL(hosts.api_origin);
  // Hosts must match exactly, so a subdomain is refused; if the API origin does not parse, only
  // the content host remains.
  const bool known = (api && target->host == api->host) || target->host == hosts.content_host;
  if (!known || via.size() > 4) return refused();
  return {};
}

std::string handoff_start_json(std::uint64_t expires_in_seconds) {
  return "{\"expires_in_seconds\":" + std::to_string(expires_in_seconds) + "}";
}

std::string handoff_credential_json(std::string_view base_url, std::string_view api_key) {
  std::string out;
  // The fixed text takes 40 bytes and a quote or backslash doubles, so without control characters
  // the buffer never regrows and leaves no stray copy of the key that the caller cannot wipe.
  out.reserve(std::max<std::size_t>(128, 2 * (base_url.size() + api_key.size()) + 64));
  out += "{\"version\":1,\"base_url\":";
  appendJSONString(out, base_url);
  out += ",\"api_key\":";
  appendJSONString(out, api_key);
  out += "}";
  return out;
}

}  // namespace tollvane::desktop::handoff
