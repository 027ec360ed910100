#include "cli/cmd/frame/frame.h"

#include <charconv>
#include <ctime>
#include <istream>
#include <ostream>

#include "base/gofmt.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/cliprompt/prompt_io.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"

namespace tollvane::cmd::frame {

namespace {

Words rest(const Words& w) { return Words(w.begin() + (w.empty() ? 0 : 1), w.end()); }

void packageUsage(Context& ctx, const Package& pkg) {
  if (pkg.usageKey.empty()) ctx.out << pkg.usageText << "\n";
  else printUsage(ctx, pkg.usageKey);
}

}  // namespace

std::optional<base::Error> runSub(Context& ctx, const Words& words, const std::vector<Sub>& subs) {
  if (words.empty()) return std::nullopt;
  for (const auto& s : subs) {
    if (words[0] != s.word) continue;
    app::SubcommandScope scope(ctx, s.word);
    return s.run(ctx, rest(words));
  }
  return std::nullopt;
}

base::Error dispatch(Context& ctx, const Words& words, const Package& pkg) {
  if (!words.empty() && app::isHelpWord(words[0])) {
    packageUsage(ctx, pkg);
    return {};
  }
  if (pkg.helpAsSecond && words.size() > 1 && app::isHelpWord(words[1])) {
    packageUsage(ctx, pkg);
    return {};
  }
  if (words.empty()) {
    if (pkg.noWord) return pkg.noWord(ctx);
    packageUsage(ctx, pkg);
    return missingSubcommand(pkg.path);
  }
  if (auto ran = runSub(ctx, words, pkg.subs)) return std::move(*ran);
  packageUsage(ctx, pkg);
  return unknownSubcommand(pkg.word, words[0]);
}

void printUsage(Context& ctx, std::string_view key) { ctx.out << style::Emph(i18n::T(key)) << "\n"; }

base::Error missingSubcommand(std::string_view path) {
  return base::Error::New(i18n::Tf("common.missing_subcommand", {path}));
}

base::Error unknownSubcommand(std::string_view package, std::string_view word) {
  return base::Error::New(i18n::Tf("common.unknown_subcommand", {package, word}));
}

base::FlagSet flagSet(Context& ctx, const std::string& name) {
  base::FlagSet fs(name);
  fs.setOutput(&ctx.err);
  return fs;
}

base::Error parseNoPositional(base::FlagSet& fs, const Words& words) {
  if (base::Error e = fs.Parse(words)) return e;
  return base::noPositional(fs.Args());
}

bool isYesFlag(std::string_view w) { return w == "-y" || w == "--y" || w == "-yes" || w == "--yes"; }

YesSplit splitYes(const Words& words) {
  YesSplit s;
  for (const auto& w : words) {
    if (isYesFlag(w)) s.yes = true;
    else s.positional.push_back(w);
  }
  return s;
}

base::Error expectWords(const Words& words, std::size_t n) {
  if (words.size() == n) return {};
  return base::errorf("expected %d positional argument(s), got %d", {n, words.size()});
}

std::optional<std::int64_t> positiveInt(std::string_view w) {
  if (!w.empty() && (w[0] == '+' || w[0] == '-')) {
    if (w[0] == '-') {
      // "-0" and "-00" are 0, every other negative is below 1: none passes.
      return std::nullopt;
    }
    w.remove_prefix(1);
  }
  if (w.empty()) return std::nullopt;
  std::int64_t v = 0;
  const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v, 10);
  if (ec != std::errc() || p != w.data() + w.size() || v <= 0) return std::nullopt;
  return v;
}

base::Result<Session> newSession(Context& ctx) {
  auto creds = ctx.config.Load();
  if (!creds.ok()) {
    if (base::is(creds.error(), config::ErrNotLoggedIn)) return notLoggedIn();
    return creds.error();
  }
  api::Client client = ctx.clients.forCredentials(ctx.config, *creds);
  return Session{std::move(*creds), std::move(client)};
}

base::Result<api::Client> newClient(Context& ctx) {
  auto s = newSession(ctx);
  if (!s.ok()) return s.error();
  return std::move(s->client);
}

base::Result<api::Client> parsedClient(Context& ctx, base::FlagSet& fs, const Words& words) {
  if (base::Error e = parseNoPositional(fs, words)) return e;
  return newClient(ctx);
}

base::Error notLoggedIn() { return base::Error::New(i18n::T("auth.not_logged_in")); }
base::Error sessionExpired() { return base::Error::New(i18n::T("auth.session_expired")); }

base::Error classifyErr(const base::Error& err) {
  if (!err) return {};
  if (api::IsUnauthorized(err)) return sessionExpired();
  return err;
}

base::Result<bool> confirm(Context& ctx, bool yes, const std::string& refusal, const std::string& question,
                           bool dimCanceled) {
  if (yes) return true;
  if (!ctx.interactive()) return base::Error::New(refusal);
  auto answer = ctx.prompter.yesNo(question, false);
  if (!answer.ok()) return answer.error();
  if (!*answer) {
    const std::string canceled = i18n::T("common.canceled");
    ctx.out << (dimCanceled ? style::Color(canceled, style::Dim) : canceled) << "\n";
    return false;
  }
  return true;
}

std::string clean(std::string_view text) { return cliout::Sanitize(text); }

namespace {

std::tm localTime(std::int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string layout(std::int64_t unixSeconds, const char* format) {
  const std::tm tm = localTime(unixSeconds);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace

std::string date(std::int64_t s) { return layout(s, "%Y-%m-%d"); }
std::string dateTime(std::int64_t s) { return layout(s, "%Y-%m-%d %H:%M:%S"); }
std::string shortDateTime(std::int64_t s) { return layout(s, "%m-%d %H:%M"); }
std::string shortDateTimeSec(std::int64_t s) { return layout(s, "%m-%d %H:%M:%S"); }

std::string money(std::int64_t quota, double quotaPerUnit) {
  if (!(quotaPerUnit > 0)) return std::to_string(quota);
  return base::goSprintf("$%.2f", {static_cast<double>(quota) / quotaPerUnit});
}

base::Result<InputLine> readInputLine(Context& ctx) {
  InputLine line;
  std::string& text = line.text;
  std::streambuf* sb = ctx.in.rdbuf();
  bool any = false;
  for (;;) {
    const int c = sb ? sb->sbumpc() : std::char_traits<char>::eof();
    if (c == std::char_traits<char>::eof()) break;
    any = true;
    if (c == '\n') break;
    if (text.size() >= cliprompt::kMaxInputLine) return base::Error(cliprompt::ErrInputLineTooLong);
    text.push_back(static_cast<char>(c));
  }
  line.eof = !any;
  return line;
}

}  // namespace tollvane::cmd::frame
