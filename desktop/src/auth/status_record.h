// The status record's strict outer reading, shared by the status and the
// balance readers: 1 to 16384 bytes, one JSON object with only the known
// keys (each once, of its type or null), "version" 1 and "signed_in" given,
// and a signed-out record with nothing else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop {

// `extraNumbers` names further optional keys whose value is a JSON number.
base::Result<base::ojson> read_status_document(std::string_view bytes, const std::vector<std::string>& extraNumbers);

}  // namespace tollvane::desktop
