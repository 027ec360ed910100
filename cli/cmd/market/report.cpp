// `tollvane market report`: files an abuse or terms-of-service report to the
// service's public endpoint; with a stored session the reporter is recorded.
#include "base/flags.h"
#include "cli/cmd/frame/frame.h"
#include "cli/cmd/market/market.h"
#include "cli/internal/i18n/i18n.h"
#include "sdk/api/market.h"
#include "sdk/config/config.h"

namespace tollvane::cmd::market {

namespace {

struct ReportClientConfig {
  std::string base;
  std::string token;
  std::int64_t userID = 0;
};

// The resolved base, and the stored session's token and user id when there is
// one (signed out: none; an unreadable credentials file ends the command).
base::Result<ReportClientConfig> reportClientConfig(const config::Store& store) {
  ReportClientConfig cfg{store.ResolveAPIBase("")};
  auto creds = store.Load();
  if (!creds.ok()) {
    if (base::is(creds.error(), config::ErrNotLoggedIn)) return cfg;
    return creds.error();
  }
  cfg.token = creds->AccessToken;
  cfg.userID = creds->UserID;
  return cfg;
}

}  // namespace

base::Error RunReport(app::Context& ctx, const app::Words& words) {
  if (!words.empty() && app::isHelpWord(words[0])) {
    frame::printUsage(ctx, "report.usage");
    return {};
  }
  base::FlagSet fs = frame::flagSet(ctx, "report");
  std::string* email = fs.String("email", "", "reporter email (required)");
  std::string* category = fs.String("category", "", "abuse category (see TOS)");
  std::string* targetType = fs.String("target-type", "", "what you're reporting");
  std::string* targetID = fs.String("target-id", "", "target identifier");
  std::string* description = fs.String("description", "", "detailed description (required)");
  std::string* evidence = fs.String("evidence", "", "evidence URL (optional)");
  if (base::Error e = frame::parseNoPositional(fs, words)) return e;
  if (email->empty() || category->empty() || targetType->empty() || description->empty()) {
    return base::Error::New("--email, --category, --target-type, --description are required");
  }
  auto cfg = reportClientConfig(ctx.config);
  if (!cfg.ok()) return cfg.error();
  api::Client c = ctx.clients.forBase(cfg->base, cfg->token);
  c.WithUserID(cfg->userID);
  if (base::Error e = api::SubmitAbuseReport(c, ctx.call(),
                                             {.ReporterEmail = *email,
                                              .Category = *category,
                                              .TargetType = *targetType,
                                              .TargetID = *targetID,
                                              .Description = *description,
                                              .EvidenceURL = *evidence})) {
    return e;
  }
  ctx.out << i18n::T("report.filed") << "\n";
  return {};
}

}  // namespace tollvane::cmd::market
