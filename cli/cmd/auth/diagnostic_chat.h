// `auth diagnostic-chat`: one turn of the desktop app's AI diagnostics chat.
// One JSON request line on standard input; one JSON record (json) or a
// stream of delta lines and a done line (ndjson) on standard output.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "cli/app/context.h"
#include "sdk/api/diagnostics_chat.h"

namespace tollvane::cmd {

inline constexpr std::size_t kDiagnosticChatMaxInput = 32769;

base::Error DiagnosticChatMachine(app::Context& ctx, const std::vector<std::string>& args);

// One request line (at most 32,769 bytes with its newline), unknown keys
// refused at any depth, target and messages required, roles user/assistant.
base::Result<api::DiagnosticChatRequest> decodeDiagnosticChatInput(std::istream& in);

using diagnosticChatStreamClient = std::function<base::Result<api::DiagnosticChatResult>(
    const base::Context&, const api::DeltaFunc&, const api::DiagnosticChatRequest&)>;

base::Error writeDiagnosticChatStream(const base::Context& ctx, std::ostream& out,
                                      const diagnosticChatStreamClient& client, const api::DiagnosticChatRequest& req);

// No error for none; else "TOLLVANE_DIAGNOSTIC_CHAT_ERROR:<code>: <cause>".
base::Error mapDiagnosticChatError(const base::Error& err);

}  // namespace tollvane::cmd
