// The entry of `tollvane admin` and the rules every sub-command shares.
#include "cli/cmd/admin/admin.h"

#include <charconv>
#include <ostream>

#include "base/gofmt.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd::admin {

using base::Error;

Error Run(Context& ctx, const Words& words) {
  static const frame::Package pkg{
      .word = "admin",
      .path = "tollvane admin",
      .usageKey = "admin.help.usage",
      .subs = {{"user", adminUser},
               {"channel", adminChannel},
               {"marketplace", adminMarketplace},
               {"log", adminLog},
               {"abuse", adminAbuse},
               {"audit", adminAudit},
               {"redemption", adminRedemption}},
      // No word opens the menu console on a console.
      .noWord = [](Context& c) -> Error {
        if (c.interactive()) return runConsole(c);
        frame::printUsage(c, "admin.help.usage");
        return frame::missingSubcommand("tollvane admin");
      },
  };
  return frame::dispatch(ctx, words, pkg);
}

Error dispatchVerbs(Context& ctx, const Words& words, const std::string& usage, const char* unknownFormat,
                    const std::vector<frame::Sub>& verbs) {
  if (words.empty()) return Error::New(usage);
  if (app::isHelpWord(words[0])) {
    ctx.out << usage << "\n";
    return {};
  }
  if (auto ran = frame::runSub(ctx, words, verbs)) return std::move(*ran);
  return base::errorf(unknownFormat, {words[0]});
}

base::Result<std::int64_t> parseID(const std::string& word, const char* invalidFormat) {
  auto id = frame::positiveInt(word);
  if (!id) return base::errorf(invalidFormat, {word});
  return *id;
}

std::optional<std::int64_t> parseInt64(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

base::Result<bool> confirmDestructive(Context& ctx, bool yes, const std::string& question) {
  return frame::confirm(ctx, yes, i18n::T("token.revoke_needs_confirm"), question, /*dimCanceled=*/true);
}

}  // namespace tollvane::cmd::admin
