/*
 * Turns the words of a sub-command into a checked id and, through oneIDCommand, a ready client.
 */
#include "cli/cmd/market/ids.h"

#include "base/gofmt.h"
#include "cli/cmd/frame/frame.h"

namespace tollvane::cmd::market {

base::Result<IDWords> parseID(const app::Words& words) {
  if (words.empty()) return base::Error::New("missing <id>");
  auto id = frame::positiveInt(words[0]);
  if (!id) return base::Error::New(base::goSprintf("invalid id %q", {words[0]}));
  // The empty check above keeps begin() + 1 valid; {"7", "x"} gives id 7 and rest {"x"}.
  return IDWords{*id, app::Words(words.begin() + 1, words.end())};
}

base::Result<std::optional<OneID>> oneIDCommand(app::Context& ctx, const app::Words& words, std::string_view usageKey) {
  if (!words.empty() && app::isHelpWord(words[0])) {
    frame::printUsage(ctx, usageKey);
    return std::optional<OneID>();
  }
  if (base::Error e = expectWords(words, 1)) return e;
  auto id = parseID(words);
  if (!id.ok()) return id.error();
  // Built last, so a bad id is reported before any client is needed.
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  return std::optional<OneID>(OneID{id->id, std::move(*c)});
}

}  // namespace tollvane::cmd::market
