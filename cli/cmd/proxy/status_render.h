// How `tollvane proxy status` shows the sanitizer's status document.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace tollvane::cmd::proxy {

// "1023 B", "1.5 KB", "1.0 MB", "1.0 GB".
std::string humanBytes(std::int64_t count);
// A JSON Content-Type, or a body that begins like a JSON object or array.
bool looksLikeSanitizerJSON(std::string_view body, std::string_view contentType);
// The labelled lines, or the raw-prefix line for a body that is not the record.
void renderSanitizerStatus(std::ostream& out, std::string_view body);

}  // namespace tollvane::cmd::proxy
