// The relay credential that the command-line client prints for a desktop
// client's configuration (with the relay's model catalogue), and the records
// of the Claude Desktop profile that the configured test reads back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop::targets {

struct ProviderModel {
  std::string id;
  std::string owned_by;
  std::vector<std::string> supported_endpoint_types;
  bool chat_completions_bridge = false;
};

// What `auth credential --format=json --include-models` prints. The key is
// wiped when the record goes.
struct WireCredential {
  int version = 0;
  std::string base_url;
  std::string api_key;
  std::optional<std::string> expires_at;
  std::vector<ProviderModel> models;
  bool has_models = false;  // the record carried "models" (the four-field form has none)
  WireCredential() = default;
  WireCredential(WireCredential&&) noexcept = default;
  WireCredential& operator=(WireCredential&&) noexcept = default;
  WireCredential(const WireCredential&) = delete;
  WireCredential& operator=(const WireCredential&) = delete;
  ~WireCredential();
};

// The five-field record: unknown or repeated keys, wrong types, a null
// "models" or "supported_endpoint_types", nesting past 128 levels or text
// after the value are refused ("invalid_protocol").
base::Result<WireCredential> parse_wire_credential(std::string_view text);

// The checked credential a configuration runs with: version 1, a key of 1 to
// 8,192 bytes without control characters, the base URL normalised.
struct RelayCredential {
  std::string base_url;
  std::string api_key;
  std::vector<ProviderModel> models;
  RelayCredential() = default;
  RelayCredential(RelayCredential&&) noexcept = default;
  RelayCredential& operator=(RelayCredential&&) noexcept = default;
  RelayCredential(const RelayCredential&) = delete;
  RelayCredential& operator=(const RelayCredential&) = delete;
  ~RelayCredential();
};
base::Result<RelayCredential> read_relay_credential(std::string_view stdout_text);

// The app's code for a failed credential command, from the code its error
// line carries ("TOLLVANE_CREDENTIAL_ERROR:<code>: <cause>"): not signed in
// or unusable credentials give "not_signed_in", no enabled relay key
// "no_relay_key", the credentials lock not had in time (a sign-in in a
// terminal waiting for the browser holds it) "credentials_busy", anything
// else "unavailable"; a failure without the line (the client ended
// otherwise) "not_signed_in".
std::string credential_failure_code(std::string_view stderr_text);

// Claude Desktop profile records; keys other than these are skipped.
struct DesktopConfig {
  std::string deploymentMode;
};
struct ProviderConfig {
  std::string inferenceProvider, inferenceGatewayBaseUrl, inferenceGatewayApiKey, inferenceGatewayAuthScheme;
  std::optional<std::string> inferenceCredentialKind;
  ~ProviderConfig();
};
struct Meta {
  std::string appliedId;
};
std::optional<DesktopConfig> parse_desktop_config(std::string_view text);
// Strings of these two are taken as they stand in the file: one written with
// an escape sequence makes the record unreadable.
std::optional<ProviderConfig> parse_provider_config(std::string_view text);
std::optional<Meta> parse_config_meta(std::string_view text);

// The "inferenceModels" entries for the selected models, in their order.
nlohmann::json build_inference_models(const std::vector<ProviderModel>& selected);

}  // namespace tollvane::desktop::targets
