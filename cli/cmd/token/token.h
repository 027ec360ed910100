// `tollvane token`: the account's relay API tokens (list, show, key, create,
// update, enable, disable, revoke), one key's quota (usage, no sign-in) and
// the choice of the client's own default relay key (switch).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/app/context.h"
#include "sdk/api/tokens.h"
#include "sdk/config/config.h"

namespace tollvane::cmd::token {

// The words after `token`.
base::Error Run(app::Context& ctx, const app::Words& words);

// The default-key picker; no words are allowed. The settings editor runs it too.
base::Error runSwitch(app::Context& ctx, const app::Words& words);

// The id that the first word names, and the words after it: "usage: tollvane
// token <sub> <id> [flags]" without a word, "invalid token id %q (must be a
// positive integer)" for a word that is not a whole number above 0.
struct ParsedID {
  std::int64_t id = 0;
  app::Words rest;
};
base::Result<ParsedID> parseID(const app::Words& words, const std::string& sub);

// "enabled", "disabled", "expired", "exhausted" or "status=<code>".
std::string statusLabel(int status);
// "never" for -1, else the local date and time.
std::string expiresLabel(std::int64_t unixSeconds);
// "" gives `def`, "never" gives -1, else a signed decimal integer.
base::Result<std::int64_t> expiresValue(const std::string& text, std::int64_t def);

// One entry of the default-key picker.
struct relayKeyChoice {
  std::int64_t TokenID = 0;  // 0 for an automatic entry without a key yet
  std::string Name;
  bool Auto = false;
};
struct Choices {
  std::vector<relayKeyChoice> entries;
  std::vector<std::string> labels;
  int preselected = 0;
};
// The "Auto" entry first (the first enabled non-system-managed token of group
// "auto"), then every other enabled token in service order.
Choices enabledTokenChoices(const std::vector<api::TokenSummary>& tokens, std::int64_t currentID);

// Forgets the cached default key when it belongs to `tokenID` (or its token is
// unknown), under the credentials lock and only while the same identity is
// signed in. Failures are warnings on standard error.
void clearCachedRelayKey(app::Context& ctx, const config::Credentials& loaded, std::int64_t tokenID);

}  // namespace tollvane::cmd::token
