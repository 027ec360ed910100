#include "cli/cmd/events/events.h"

#include <algorithm>
#include <ctime>

#include "base/flags.h"
#include "base/platform/stop_signals.h"
#include "cli/cmd/frame/frame.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/cliout/service_failure.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/config/config.h"

namespace tollvane::cmd::events {

namespace {

constexpr const char* kUsage =
    "tollvane events — subscribe to the live event stream\n"
    "\n"
    "USAGE\n"
    "  tollvane events [--quiet] [--types <a,b,c>]\n"
    "\n"
    "FLAGS\n"
    "  --quiet            Suppress non-event chatter (transport warnings)\n"
    "  --types <list>     Only print these event types (CSV; default: all)\n";

std::string clockText(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

}  // namespace

std::vector<std::string> parseTypes(const std::string& csv) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : csv + ",") {
    if (c == ' ' || c == '\t') continue;
    if (c == ',') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    cur += c;
  }
  return out;
}

base::Error runWith(app::Context& ctx, const app::Words& words, std::stop_token stop, api::EventStreamTiming timing) {
  if (!words.empty() && app::isHelpWord(words.front())) {
    ctx.out << kUsage << "\n";
    return {};
  }
  base::FlagSet fs = frame::flagSet(ctx, "events");
  bool* quiet = fs.Bool("quiet", false, "suppress transport warnings");
  std::string* typesCSV = fs.String("types", "", "filter to these event types (CSV)");
  if (base::Error e = frame::parseNoPositional(fs, words)) return e;

  auto creds = ctx.config.Load();
  if (!creds.ok()) {
    if (base::is(creds.error(), config::ErrNotLoggedIn)) return frame::notLoggedIn();
    return creds.error();
  }
  const std::vector<std::string> types = parseTypes(*typesCSV);
  api::Client client = ctx.clients.forCredentials(ctx.config, *creds);

  // Written by the stream's thread before it closes the queue; read here only
  // after the queue is closed.
  base::Error rejected;
  const bool warn = !*quiet;
  std::ostream& err = ctx.err;
  std::ostream& out = ctx.out;
  auto sub = api::SubscribeEvents(
      client, ctx.call().withStop(std::move(stop)),
      [&rejected, &err, warn](const base::Error& e) {
        if (api::IsUnauthorized(e)) {
          rejected = e;
        } else if (warn) {
          err << i18n::Tf("events.transport_err", {cliout::Sanitize(cliout::FailureLine(e))}) << "\n" << std::flush;
        }
      },
      timing, [&out] { out << i18n::T("events.connected") << "\n"
                           << std::flush; });

  while (auto ev = sub.events().pop()) {
    if (!types.empty() && std::find(types.begin(), types.end(), ev->Type) == types.end()) continue;
    ctx.out << "[" << clockText(ctx.clock.now()) << "] " << frame::clean(ev->Type) << "  " << frame::clean(ev->Data)
            << "\n"
            << std::flush;
  }
  if (rejected) return frame::sessionExpired();
  return {};
}

base::Error Run(app::Context& ctx, const app::Words& words) {
  auto signals = platform::SignalStop::start();
  if (!signals.ok()) return signals.error();
  const std::stop_callback fromRun(ctx.stop, [s = signals->get()] { s->requestStop(); });
  return runWith(ctx, words, (*signals)->token());
}

}  // namespace tollvane::cmd::events
