// The diagnostics assistant: a chat about one client target, run through the
// client's `auth diagnostic-chat`, one chat at a time for the whole app.
// The one-shot form returns the reply; the streamed form forwards each piece
// on the call's channel as soon as it has been read and checked.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "desktop/src/ai_diagnostics/chat_state.h"
#include "desktop/src/shell_core/app.h"
#include "desktop/src/shell_core/channel.h"
#include "desktop/src/sidecar/command_error.h"

namespace tollvane::desktop {

// `request` as the dispatcher read it (target_id, messages, diagnostics).
bool validate_chat_request(const base::ojson& request);
// Compact JSON in declaration order (absent optional fields as null) and "\n".
std::string chat_request_line(const base::ojson& request);
// "daily_limit_reached", "session_expired" or "unavailable".
std::string map_chat_error(std::string_view stderrBytes);

base::Result<base::ojson> read_chat_response(std::string_view bytes);
base::Result<base::ojson> read_chat_stream_line(std::string_view line);

base::Result<base::ojson> diagnostic_chat(AppHandle& app, DiagnosticChatState& state, const base::ojson& request);
base::Result<std::nullptr_t> diagnostic_chat_stream(AppHandle& app, DiagnosticChatState& state,
                                                    const base::ojson& request, Channel& onEvent,
                                                    std::chrono::milliseconds deadline = std::chrono::seconds(60));

}  // namespace tollvane::desktop
