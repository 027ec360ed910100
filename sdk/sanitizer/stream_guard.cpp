#include "sdk/sanitizer/stream_guard.h"

namespace tollvane::sanitizer {

std::map<std::string, int> StandaloneLineTokens(std::string_view) { return {}; }
int LongestTokenRun(std::string_view) { return 0; }
bool LeakedToolMarkup(std::string_view) { return false; }
int trailingTokenRun(std::string_view) { return 0; }
bool repeatedStandaloneLineDominatesTail(std::string_view, int) { return false; }
bool claudeTextHasStrongPollution(std::string_view) { return false; }
std::string stripClaudeGuardMarkdownCode(std::string_view text) { return std::string(text); }
bool claudeGuardApplies(bool, std::string_view, int, std::string_view) { return false; }

std::string ClaudeStreamGuard::Write(std::string_view piece) { return std::string(piece); }
std::string ClaudeStreamGuard::Final() { return {}; }
void ClaudeStreamGuard::consume(std::string) {}
void ClaudeStreamGuard::hold(std::string) {}
void ClaudeStreamGuard::flushHeld() {}

std::unique_ptr<base::http::ResponseStream> claudeGuardStream(std::unique_ptr<base::http::ResponseStream> source) {
  return source;
}

}  // namespace tollvane::sanitizer
