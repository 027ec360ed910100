// Provider import into Chatbox and Cherry Studio: the relay credential that
// the command-line client prints, read and checked; the client's import link
// built from it; and the command that hands that link to the client through
// the system's handler for its scheme after a one-use consent.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/handoff/handoff_state.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/targets/catalogue.h"
#include "desktop/src/targets/host.h"

namespace tollvane::desktop::handoff {

struct ProviderImportModel {
  std::string id;
  std::vector<std::string> supported_endpoint_types;
  bool chat_completions_bridge = false;
};

// What `auth credential --format=json [--include-models]` prints. The key is
// wiped when the record goes.
struct ProviderCredential {
  int version = 0;
  std::string base_url;  // as read; checked, not trimmed
  std::string api_key;
  std::optional<std::string> expires_at;
  std::vector<ProviderImportModel> models;

  ProviderCredential() = default;
  ProviderCredential(ProviderCredential&&) noexcept = default;
  ProviderCredential& operator=(ProviderCredential&&) noexcept = default;
  ProviderCredential(const ProviderCredential&) = delete;
  ProviderCredential& operator=(const ProviderCredential&) = delete;
  ~ProviderCredential();
};

// One JSON object of the five keys (unknown or repeated keys refused; a
// model's keys other than its three skipped), version 1, a base URL that
// passes check_provider_base_url and a key of 1 to 8,192 bytes without
// control characters. Anything else: "invalid_protocol".
base::Result<ProviderCredential> parse_provider_credential(std::string_view text);

// https, or http to a loopback host; no user information, query or fragment;
// a path ending in "/v1"; no backslash or control character. The text itself
// comes back without its trailing slashes. Refusal: "invalid_protocol".
base::Result<std::string> check_provider_base_url(std::string_view text);

struct ChatboxModel {
  std::string modelId;
};

// The model's Chatbox entry: its trimmed id (1 to 256 bytes, no control
// character), when it speaks the OpenAI protocol or the relay bridges it and
// no earlier entry took the id.
std::optional<ChatboxModel> chatbox_model_entry(const ProviderImportModel& model, std::set<std::string>& taken);

// The entries of the models in their order, at most `limit`; later models are
// not examined once the limit is reached.
std::vector<ChatboxModel> select_chatbox_models(const std::vector<ProviderImportModel>& models,
                                                std::set<std::string>& taken, std::size_t limit);

inline constexpr std::size_t kChatboxModelLimit = 256;
inline constexpr std::size_t kChatboxLinkLimit = 24000;  // UTF-16 code units

// "cherrystudio://providers/api-keys?v=1&data=…" or
// "chatbox://provider/import?config=…"; the Chatbox link drops models from
// the end until it fits 24,000 units. Refusal: "invalid_protocol".
base::Result<std::string> build_import_link(targets::ProviderImportClient client, std::string_view base_url,
                                            std::string_view api_key, const std::vector<ProviderImportModel>& models);

// The command: consumes the consent, requires the client installed, reads the
// relay credential from the sidecar and opens the client's import link.
// Null or a code.
base::Result<std::nullptr_t> provider_import_open(AppHandle& app, ProviderImportConsentState& consents,
                                                  const targets::TargetHost& host, targets::ProviderImportClient client,
                                                  std::string_view consent_token);

}  // namespace tollvane::desktop::handoff
