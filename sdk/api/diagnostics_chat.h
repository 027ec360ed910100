// The desktop app's AI diagnostics chat on the service: one whole answer, or
// a streamed answer of newline-delimited JSON deltas read strictly (exact
// shape, bounded size, the one expected model).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "sdk/api/client.h"

namespace tollvane::api {

inline constexpr const char* kDiagnosticChatModel = "deepseek-v4-flash";
inline constexpr std::size_t kDiagnosticStreamMaxLine = 128 * 1024;
inline constexpr std::size_t kDiagnosticStreamMaxReply = 8192;
inline constexpr std::int64_t kDiagnosticMaxRemaining = 20;

struct DiagnosticMessage {
  std::string Role;
  std::string Content;
};

struct DiagnosticFinding {
  std::string Section;  // left out when empty
  std::string Name;
  std::string Status;
  std::string Detail;  // left out when empty
  std::string Hint;    // left out when empty
};

struct DiagnosticChatRequest {
  std::string TargetID;
  std::vector<DiagnosticMessage> Messages;
  std::vector<DiagnosticFinding> Diagnostics;  // left out when empty
  base::ojson json() const;
};

struct DiagnosticChatResult {
  std::string Message;
  std::string Model;
  std::int64_t RemainingToday = 0;
};

// An "error" line of the stream. Text: "diagnostic chat stream: <code>".
struct DiagnosticChatStreamError {
  std::string Code;  // invalid_request, daily_limit_reached or unavailable
};

// POST /api/desktop/diagnostics/chat. A refused envelope gives
// "diagnostic chat rejected: <message>".
base::Result<DiagnosticChatResult> DiagnosticChat(const Client& c, const base::Context& ctx,
                                                  const DiagnosticChatRequest& req);

// POST /api/desktop/diagnostics/chat/stream. Each delta goes to onDelta (its
// error stops the stream and is returned); the result has an empty Message.
using DeltaFunc = std::function<base::Error(const std::string&)>;
base::Result<DiagnosticChatResult> DiagnosticChatStream(const Client& c, const base::Context& ctx,
                                                        const DeltaFunc& onDelta, const DiagnosticChatRequest& req);

}  // namespace tollvane::api
