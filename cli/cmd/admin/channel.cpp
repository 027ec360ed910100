// `tollvane admin channel`: health-check one channel, switch every channel of
// a tag, and mount an operator channel on a linked account.
#include <algorithm>
#include <ostream>

#include "base/flags.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/cmd/admin/admin.h"
#include "cli/cmd/admin/output.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"
#include "sdk/api/admin_users.h"

namespace tollvane::cmd::admin {

using base::Error;
using base::ojson;

// A JSON value in its default text form: strings as they are, numbers as
// the shortest decimal of their double (1e+06 from an exponent of 6 up),
// null as <nil>, arrays as [a b], objects as map[k:v …] sorted by key.
std::string defaultText(const ojson& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_null()) return "<nil>";
  if (v.is_number()) return base::formatFloat(v.get<double>());
  if (v.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + defaultText(v[i]);
    return out + "]";
  }
  if (v.is_object()) {
    std::vector<std::string> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    std::string out = "map[";
    for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? " " : "") + keys[i] + ":" + defaultText(v.at(keys[i]));
    return out + "]";
  }
  return v.dump();
}

namespace {

Error channelTest(Context& ctx, const Words& words) {
  if (words.empty()) return Error::New("usage: tollvane admin channel test <id>");
  if (Error e = expectWords(words, 1)) return e;
  auto id = parseID(words[0], "invalid channel id %q");
  if (!id.ok()) return id.error();
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  auto result = api::AdminTestChannel(*c, ctx.call(), *id);
  if (!result.ok()) return frame::classifyErr(result.error());
  ctx.out << style::Bold(i18n::Tf("admin.channel.test_title", {*id})) << "\n";
  if (result->empty()) {
    ctx.out << "  " << faint(i18n::T("admin.channel.empty_result")) << "\n";
    return {};
  }
  std::size_t width = 0;
  for (const auto& [key, _] : *result) width = std::max(width, textWidth(frame::clean(key)));
  for (const auto& [key, value] : *result)  // std::map: ascending byte order
    ctx.out << "  " << faint(padName(frame::clean(key) + ":", width + 1)) << "  " << frame::clean(defaultText(value))
            << "\n";
  return {};
}

Error channelTag(Context& ctx, const Words& words) {
  if (words.empty()) return Error::New("usage: tollvane admin channel tag <name> --enable|--disable");
  const std::string& name = words[0];
  base::FlagSet fs = frame::flagSet(ctx, "admin channel tag");
  bool* enable = fs.Bool("enable", false, "enable every channel carrying the tag");
  bool* disable = fs.Bool("disable", false, "disable every channel carrying the tag");
  bool* yes = fs.Bool("y", false, "skip confirmation");
  if (Error e = frame::parseNoPositional(fs, Words(words.begin() + 1, words.end()))) return e;
  if (*enable == *disable) return Error::New("pass exactly one of --enable / --disable");
  auto go = confirmDestructive(
      ctx, *yes, i18n::Tf(*enable ? "admin.channel.tag_confirm_enable" : "admin.channel.tag_confirm_disable", {name}));
  if (!go.ok() || !*go) return go.ok() ? Error() : go.error();
  auto c = frame::newClient(ctx);
  if (!c.ok()) return c.error();
  if (Error e = api::AdminTagChannels(*c, ctx.call(), name, *enable)) return frame::classifyErr(e);
  ctx.out << style::Color(i18n::Tf(*enable ? "admin.channel.tag_enabled" : "admin.channel.tag_disabled", {name}),
                          style::OK)
          << "\n";
  return {};
}

}  // namespace

Error adminChannelAddOAuth(Context& ctx, const Words& words) {
  if (words.empty()) return Error::New(i18n::T("admin.channel.oauth_usage"));
  const std::string provider = base::toLowerASCII(base::trimSpace(words[0]));
  if (provider != "antigravity") return Error::New(i18n::Tf("admin.channel.oauth_unknown_provider", {provider}));
  app::SubcommandScope scope(ctx, "antigravity");
  return adminChannelAddOAuthAntigravity(ctx, Words(words.begin() + 1, words.end()));
}

Error adminChannel(Context& ctx, const Words& words) {
  return dispatchVerbs(ctx, words, "usage: tollvane admin channel {test|tag|add-oauth}",
                       "unknown 'admin channel' subcommand %q",
                       {{"test", channelTest}, {"tag", channelTag}, {"add-oauth", adminChannelAddOAuth}});
}

}  // namespace tollvane::cmd::admin
