// The checks that every reader of the command-line client's records and
// every command taking a URL share: text fields, loopback hosts and the
// service address (or a link that the page will open or load).
#pragma once

#include <string>
#include <string_view>

#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop {

// At most 256 bytes, no control character but tab; the text comes back
// trimmed of Unicode white space. Refusal: "invalid_protocol".
base::Result<std::string> check_protocol_text(std::string_view text);

// "localhost" (any letter case, no trailing dot), 127.0.0.0/8 or ::1. `host`
// is a serialised web-URL host: IPv6 addresses in brackets.
bool is_loopback_host(std::string_view host);

// An https URL, or http to a loopback host, with a host and without user
// information or fragment; with `link` false (a service address) also
// without a query, and its path's trailing slashes dropped. The result is
// the URL as a browser writes it, without trailing slashes. Refusal:
// "invalid_request".
base::Result<std::string> normalize_api_base(std::string_view text, bool link);

}  // namespace tollvane::desktop
