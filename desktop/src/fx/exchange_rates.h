// US-dollar exchange rates from the service's public status document, for
// the currencies the app shows. Best effort: once the address is accepted,
// any network or content problem gives an empty answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop {

// The kept rates of a status document's body; empty when it is unusable.
base::ojson read_usd_fx_rates(std::string_view body);
// {} for no base; "invalid_request" for a base that normalize_api_base refuses.
base::Result<base::ojson> exchange_rates(const std::optional<std::string>& apiBase);

}  // namespace tollvane::desktop
