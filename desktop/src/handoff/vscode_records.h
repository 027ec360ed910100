// The records of the editor hand-off: the relay credential read from the
// sidecar's `auth credential --format=json` (the four-field form, checked),
// the Open VSX release record of the pinned extension and the download URL
// built from it, the redirect rule of the registry's HTTP client, and the two
// JSON texts the hand-off writes (the command's result and the body the
// loopback server hands to the extension).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop::handoff {

// The pinned extension.
inline constexpr std::string_view kExtensionNamespace = "tollvane-ai";
inline constexpr std::string_view kExtensionName = "tollvane-vscode";
inline constexpr std::string_view kExtensionId = "tollvane-ai.tollvane-vscode";
inline constexpr std::string_view kExtensionVersion = "2.1.0";
inline constexpr std::string_view kReleaseRecordPath = "/api/tollvane-ai/tollvane-vscode/2.1.0";

// Whether the value nests at most 128 levels of arrays and objects, the
// limit of every record this app reads from the sidecar or a registry.
bool within_record_depth(const nlohmann::ordered_json& value);

// The checked credential: the base URL with its trailing "/" removed and the
// key. Move-only; the key is wiped when the record goes.
struct HandoffCredentialSource {
  std::string base_url;
  std::string api_key;
  HandoffCredentialSource() = default;
  HandoffCredentialSource(HandoffCredentialSource&&) noexcept = default;
  HandoffCredentialSource& operator=(HandoffCredentialSource&&) noexcept = default;
  HandoffCredentialSource(const HandoffCredentialSource&) = delete;
  HandoffCredentialSource& operator=(const HandoffCredentialSource&) = delete;
  ~HandoffCredentialSource();
};

// The base URL must be an absolute https URL (or http to a loopback host)
// without user information, query or fragment whose path ends in "/v1"; the
// key 1 to 8,192 bytes without control characters. "invalid_protocol".
base::Result<HandoffCredentialSource> check_handoff_credential(std::string_view base_url, std::string_view api_key);

// The sidecar's whole standard output: exactly {"version": 1, "base_url",
// "api_key", optional "expires_at"}, nothing else. "invalid_protocol".
base::Result<HandoffCredentialSource> read_handoff_credential(std::string_view stdout_text);

// Where the registry is reached: the API origin ("https://host[:port]")
// and the host of its file storage, to which downloads may be redirected.
struct OpenVsxHosts {
  std::string api_origin;
  std::string content_host;
};

struct OpenVsxDownload {
  std::string version;
  std::string download_url;
};

// The release record of the pinned version (only "namespace", "name",
// "version" and "downloadable" are read; other keys are skipped), and the
// extension file's URL on the API origin. "invalid_protocol".
base::Result<OpenVsxDownload> read_openvsx_release(std::string_view body, const OpenVsxHosts& hosts);

inline constexpr const char* kOpenVsxRedirectRefused = "Open VSX redirect left the trusted HTTPS boundary";

// Whether a redirect to `next` may be followed after the URLs in `via`:
// https only, to the API host or the content host (the port is not looked
// at), after at most four earlier requests. The refusal's text is
// kOpenVsxRedirectRefused.
base::Error openvsx_redirect_policy(const OpenVsxHosts& hosts, const std::string& next,
                                    const std::vector<std::string>& via);

// {"expires_in_seconds":<n>}
std::string handoff_start_json(std::uint64_t expires_in_seconds);
// {"version":1,"base_url":…,"api_key":…}, compact; the caller wipes it.
std::string handoff_credential_json(std::string_view base_url, std::string_view api_key);

}  // namespace tollvane::desktop::handoff
