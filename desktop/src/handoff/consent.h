// The one-use consents behind a provider import: the page asks for one right
// after the user confirmed the import in the app's own window, and the import
// command uses it up before it does anything else. A consent serves one
// import of one client within 60 seconds and lives only in the app's memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "desktop/src/handoff/handoff_state.h"
#include "desktop/src/sidecar/command_error.h"
#include "desktop/src/targets/catalogue.h"

namespace tollvane::desktop::handoff {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::seconds kConsentValidity{60};
inline constexpr std::size_t kConsentCapacity = 16;

struct ImportConsent {
  std::string token;
  int expires_in_seconds = 60;
  base::ojson toJSON() const;
};

// The `client` argument's value: "cherry_studio" or "chatbox" exactly.
std::optional<targets::ProviderImportClient> read_provider_import_client(std::string_view text);

// 32 lower-case hex digits of a random version-4 UUID without hyphens;
// nothing when the system's random source fails.
std::optional<std::string> new_consent_token();

// Issues a consent valid until `now` + 60 s, after sweeping expired ones and,
// at capacity, evicting the one closest to its deadline. "internal" only.
base::Result<ImportConsent> create_import_consent(ProviderImportConsentState& state,
                                                  targets::ProviderImportClient client, Instant now);

// Uses the consent up, whatever the outcome once it was found: an unknown
// token or one issued for the other client gives "consent_required", one at
// or past its deadline "consent_expired", a poisoned store "internal".
base::Result<std::nullptr_t> consume_import_consent(ProviderImportConsentState& state, std::string_view token,
                                                    targets::ProviderImportClient client, Instant now);

// The synchronous command: a new consent for the client, read now.
base::Result<ImportConsent> provider_import_consent_create(ProviderImportConsentState& state,
                                                           targets::ProviderImportClient client);

}  // namespace tollvane::desktop::handoff
