/*
 * Issues single-use tokens and redeems them against a map shared through the state object. Both
 * steps do their map work while holding the state's lock, so two redemptions of one token cannot
 * both succeed. The caller supplies the time, and both steps treat a consent as dead from the
 * exact instant of its deadline.
 */
#include "desktop/src/handoff/consent.h"

#include <algorithm>

#include "base/crypto.h"

namespace tollvane::desktop::handoff {

base::ojson ImportConsent::toJSON() const {
  base::ojson o = base::ojson::object();
  o["token"] = token;
  o["expires_in_seconds"] = expires_in_seconds;
  return o;
}

std::optional<targets::ProviderImportClient> read_provider_import_client(std::string_view text) {
  for (auto c : {targets::ProviderImportClient::CherryStudio, targets::ProviderImportClient::Chatbox})
    if (targets::name_of(c) == text) return c;
  return std::nullopt;
}

std::optional<std::string> new_consent_token() {
  auto bytes = base::randomBytes(16);
  if (!bytes.ok()) return std::nullopt;
  std::string b = std::move(*bytes);
  // The mask keeps the random low half of the byte and fixes the high half: 0xab becomes 0x4b.
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3f) | 0x80);  // RFC 4122 variant
  return base::hexEncode(b);
}

base::Result<ImportConsent> create_import_consent(ProviderImportConsentState& state,
                                                  targets::ProviderImportClient client, Instant now) {
  // Drawn before the lock is taken, so a failing random source leaves the stored consents
  // untouched.
  auto token = new_consent_token();
  if (!token) return commandError("internal");
  auto consents = state.consents.lock();
  if (!consents) return commandError("internal");
  auto& map = **consents;
  // Sweeping first means a live consent is evicted only when the map is full of live ones. A swept
  // token is unknown afterwards and yields "consent_required", not "consent_expired".
  std::erase_if(map, [&](const auto& entry) { return entry.second.deadline <= now; });
  if (map.size() >= kConsentCapacity) {
    auto earliest = std::min_element(
        map.begin(), map.end(), [](const auto& a, const auto& b) { return a.second.deadline < b.second.deadline; });
    map.erase(earliest);
  }
  map[*token] = ProviderImportConsentState::Consent{client, now + kConsentValidity};
  return ImportConsent{*token, static_cast<int>(kConsentValidity.count())};
}

base::Result<std::nullptr_t> consume_import_consent(ProviderImportConsentState& state, std::string_view token,
                                                    targets::ProviderImportClient client, Instant now) {
  auto consents = state.consents.lock();
  if (!consents) return commandError("internal");
  auto& map = **consents;
  auto it = map.find(std::string(token));
  if (it == map.end()) return commandError("consent_required");
  // Copied because the erase invalidates the iterator. Erasing ahead of the checks is what makes a
  // wrong client or a late call spend the token.
  const auto consent = it->second;
  map.erase(it);
  if (consent.client != client) return commandError("consent_required");
  if (now < consent.deadline) return nullptr;
  return commandError("consent_expired");
}

base::Result<ImportConsent> provider_import_consent_create(ProviderImportConsentState& state,
                                                           targets::ProviderImportClient client) {
  // The steady clock ignores changes to the system time, so setting the clock neither extends nor
  // shortens a consent.
  const Instant now = std::chrono::steady_clock::now();
  return create_import_consent(state, client, now);
}

}  // namespace tollvane::desktop::handoff
