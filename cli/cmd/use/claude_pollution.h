// Pollution of a Claude Code transcript: bursts of broken assistant text
// (one bare word repeated on its own lines or in a row, leaked tool-call
// markup, Claude Code's note that a tool call could not be parsed) that a
// resumed session would send back to the model with every request. Finds
// where such a burst begins, how many replies it touches and whether the
// conversation recovered by itself afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tollvane::cmd {

struct claudeSessionPollution {
  long long FirstLine = 0;  // first line of the first polluted reply; the clean prefix lies before it
  std::string FirstMessageID;
  std::string FirstTimestamp;
  int AffectedMessages = 0;
  std::string SessionCWD;
  bool SelfRecovered = false;
};

// All non-sidechain assistant records of one model reply.
struct claudeAssistantGroup {
  std::string messageID;
  long long firstLine = 0;
  std::string timestamp;
  std::string stopReason;
  std::string text;
  int userTurn = 0;
  std::map<std::string, int> loneTokens;
  bool weak = false, strong = false;
};

// Nothing (and no error) for a clean transcript. Any unreadable line ends
// the detection with an error.
base::Result<std::optional<claudeSessionPollution>> detectClaudeSessionPollution(const std::filesystem::path& path);

// The text of a message's content: a string, or the text blocks of an array.
base::Result<std::string> claudeTextContent(std::string_view rawContent);

// The text without fenced and indented code blocks and inline code spans.
std::string stripClaudeMarkdownCode(std::string_view text);

void classifyClaudeAssistantGroup(claudeAssistantGroup& group);
std::optional<std::size_t> claudeStandaloneClusterStart(const std::vector<claudeAssistantGroup>& groups, std::size_t b);
bool claudeGroupsSharePollutionWindow(const claudeAssistantGroup& a, const claudeAssistantGroup& b);

}  // namespace tollvane::cmd
