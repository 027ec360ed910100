// The entry of `tollvane admin` and the rules every sub-command shares.
#include "cli/cmd/admin/admin.h"

#include <charconv>
#include <ostream>

#include "base/gofmt.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd::admin {

using base::Error;

namespace {

Words rest(const Words& w) { return Words(w.begin() + 1, w.end()); }

}  // namespace

Error Run(Context& ctx, const Words& words) {
  if (words.empty()) {
    if (ctx.interactive()) return runConsole(ctx);
    frame::printUsage(ctx, "admin.help.usage");
    return frame::missingSubcommand("tollvane admin");
  }
  if (app::isHelpWord(words[0])) {
    frame::printUsage(ctx, "admin.help.usage");
    return {};
  }
  static const std::vector<Verb> groups = {
      {"user", adminUser},   {"channel", adminChannel}, {"marketplace", adminMarketplace}, {"log", adminLog},
      {"abuse", adminAbuse}, {"audit", adminAudit},     {"redemption", adminRedemption},
  };
  for (const Verb& g : groups) {
    if (words[0] != g.word) continue;
    app::SubcommandScope scope(ctx, g.word);
    return g.run(ctx, rest(words));
  }
  frame::printUsage(ctx, "admin.help.usage");
  return frame::unknownSubcommand("admin", words[0]);
}

Error dispatchVerbs(Context& ctx, const Words& words, const std::string& usage, const char* unknownFormat,
                    const std::vector<Verb>& verbs) {
  if (words.empty()) return Error::New(usage);
  if (app::isHelpWord(words[0])) {
    ctx.out << usage << "\n";
    return {};
  }
  for (const Verb& v : verbs) {
    if (words[0] != v.word) continue;
    app::SubcommandScope scope(ctx, v.word);
    return v.run(ctx, rest(words));
  }
  return base::errorf(unknownFormat, {words[0]});
}

Error expectWords(const Words& words, std::size_t n) {
  if (words.size() == n) return {};
  return base::errorf("expected %d positional argument(s), got %d", {n, words.size()});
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
