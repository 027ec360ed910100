// The Claude stream guard: a filter on the event stream of a Claude messages
// reply that keeps a corrupted tool call's text from reaching the client. It
// watches the text of each content block, holds text deltas back while the
// text looks suspicious (one word repeated line after line or many times in a
// row, tool-call markup leaked as text), releases them when it turns out
// harmless, and drops the rest of a block once it is clearly polluted.
//
// The text tests are used on their own too, on stored assistant messages.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/http.h"
#include "base/result.h"

namespace tollvane::sanitizer {

inline constexpr std::size_t kGuardMaxBlockText = 1024 * 1024;
inline constexpr std::size_t kGuardMaxHeld = 2 * 1024 * 1024;
inline constexpr std::size_t kGuardMaxEvent = 16 * 1024 * 1024;

// Lower-cased token -> number of lines on which it stands alone.
std::map<std::string, int> StandaloneLineTokens(std::string_view text);
// Length of the longest run of one repeated token (0 without tokens).
int LongestTokenRun(std::string_view text);
// Whether the text holds tool-call markup: "invoke name=" and a double quote,
// and "parameter name=" at or after it.
bool LeakedToolMarkup(std::string_view text);

int trailingTokenRun(std::string_view text);
bool repeatedStandaloneLineDominatesTail(std::string_view text, int minCount);
bool claudeTextHasStrongPollution(std::string_view text);
// The text without fenced code blocks, indented code lines and inline code
// spans: repetition in code is not a sign of corruption.
std::string stripClaudeGuardMarkdownCode(std::string_view text);

// Whether a launch that armed the guard filters this reply: a messages
// request answered 2xx with an event stream. The request's raw path is read
// as protocolPath reads it (decoded and cleaned), so "/v1/%6Dessages…" is a
// messages request as surely as "/v1/messages…".
bool claudeGuardApplies(bool armed, std::string_view rawPath, int status, std::string_view contentType);

class GuardBlockText;

// The filter, fed with the reply's bytes as they arrive.
class ClaudeStreamGuard {
 public:
  ClaudeStreamGuard();
  ~ClaudeStreamGuard();
  ClaudeStreamGuard(const ClaudeStreamGuard&) = delete;
  ClaudeStreamGuard& operator=(const ClaudeStreamGuard&) = delete;

  // The bytes to hand on now for the next piece of the reply.
  std::string Write(std::string_view piece);
  // Called once at the end of the reply (or when reading it failed).
  std::string Final();

 private:
  void consume(std::string event);
  void hold(std::string event);
  void flushHeld();

  std::string event_;     // lines of the event being read, the last maybe unfinished
  std::size_t line_ = 0;  // bytes of event_'s last line read so far
  std::string pending_;
  std::deque<std::string> held_;
  std::size_t heldBytes_ = 0;
  // The current block's text, read line by line as it grows so that each
  // delta costs what it adds rather than the whole block again.
  std::unique_ptr<GuardBlockText> block_;
  bool guardBlock_ = true;
  bool polluted_ = false;
};

// The guard as a reply body to read from: reads `source` in pieces of at
// least 4096 bytes and hands on what the guard lets through. Status, headers
// and URL are the source's; close() closes it.
std::unique_ptr<base::http::ResponseStream> claudeGuardStream(std::unique_ptr<base::http::ResponseStream> source);

}  // namespace tollvane::sanitizer
