// `tollvane admin`: the operator commands. Users, channels, the marketplace
// switch, the request log, abuse reports, the audit log and redemption codes,
// as sub-commands and, started without words on a console, as a menu console
// whose actions re-enter Run with the words they collected. The service alone
// decides who is an operator: nothing here checks a role.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/app/context.h"
#include "cli/cmd/frame/frame.h"
#include "sdk/api/client.h"

namespace tollvane::cmd::admin {

using app::Context;
using app::Words;

base::Error Run(Context& ctx, const Words& words);

// ---- the sub-command groups (each takes the words after its own word) -------

base::Error adminUser(Context& ctx, const Words& words);
base::Error adminChannel(Context& ctx, const Words& words);
base::Error adminMarketplace(Context& ctx, const Words& words);
base::Error adminLog(Context& ctx, const Words& words);
base::Error adminAbuse(Context& ctx, const Words& words);
base::Error adminAudit(Context& ctx, const Words& words);
base::Error adminRedemption(Context& ctx, const Words& words);
base::Error adminChannelAddOAuth(Context& ctx, const Words& words);
// The words after `admin channel add-oauth antigravity`.
base::Error adminChannelAddOAuthAntigravity(Context& ctx, const Words& words);

// The menu console (Run without words on a console); always succeeds.
base::Error runConsole(Context& ctx);

// ---- rules shared by the sub-commands ----------------------------------------

using frame::expectWords;

// The id in `word` (a decimal number greater than 0), or `invalidFormat`
// ("invalid id %q") filled with the word as given.
base::Result<std::int64_t> parseID(const std::string& word, const char* invalidFormat = "invalid id %q");

// The question before a destructive action: with `yes` it goes ahead; off a
// console it is refused; a no prints "Canceled." (dim) and the command ends
// with success. True: go ahead.
base::Result<bool> confirmDestructive(Context& ctx, bool yes, const std::string& question);

// A whole decimal number of up to 64 bits with an optional sign.
std::optional<std::int64_t> parseInt64(std::string_view word);

// A group of verbs: no word fails with the usage line, a help word prints
// it, a known verb runs with the rest, any other word fails with
// `unknownFormat` ("unknown 'admin user' subcommand %q") quoting it.
base::Error dispatchVerbs(Context& ctx, const Words& words, const std::string& usage, const char* unknownFormat,
                          const std::vector<frame::Sub>& verbs);

// Unix seconds parsed from a --since window: "" is 0 (no start), an integer is
// taken as it stands, "<n>d" is n days before now (0 to 36500), anything else
// a duration before now.
base::Result<std::int64_t> parseWindow(const std::string& since, std::int64_t now);

}  // namespace tollvane::cmd::admin
