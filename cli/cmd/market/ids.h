// Word checks shared by the marketplace sub-commands that take one id.
#pragma once

#include <cstdint>
#include <string>

#include <optional>
#include <string_view>

#include "base/result.h"
#include "cli/app/context.h"
#include "cli/cmd/frame/frame.h"
#include "sdk/api/client.h"

namespace tollvane::cmd::market {

using frame::expectWords;  // shared with the other commands that count words

// The id in the first word and the words after it: "missing <id>" without a
// word, "invalid id %q" when it is not a decimal number greater than 0.
struct IDWords {
  std::int64_t id = 0;
  app::Words rest;
};
base::Result<IDWords> parseID(const app::Words& words);

// The start of a sub-command that takes exactly one id: a help word first
// prints the usage (nullopt: nothing more to do); otherwise the one id and
// the session's client.
struct OneID {
  std::int64_t id = 0;
  api::Client client;
};
base::Result<std::optional<OneID>> oneIDCommand(app::Context& ctx, const app::Words& words, std::string_view usageKey);

}  // namespace tollvane::cmd::market
