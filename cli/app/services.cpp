#include "cli/app/services.h"

#include "cli/app/launcher.h"
#include "cli/cmd/auth/avatar.h"
#include "cli/cmd/auth/credential.h"
#include "cli/cmd/auth/diagnostic_chat.h"
#include "cli/cmd/auth/login.h"
#include "cli/cmd/auth/logout.h"
#include "cli/cmd/auth/overview.h"
#include "cli/cmd/auth/referral.h"
#include "cli/cmd/auth/status.h"
#include "cli/cmd/desktop_install_tool.h"
#include "cli/cmd/use/use.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::app::svc {

base::Error notAvailable(std::string_view command) {
  return base::Error::New(i18n::Tf("common.not_available", {command}));
}

#define TV_NOT_YET(fn, label) \
  base::Error fn(Context&, const Words&) { return notAvailable(label); }

TV_NOT_YET(checkin, "checkin")
TV_NOT_YET(feedback, "feedback")
base::Error use(Context&, const Words& words) { return cmd::Use(words); }
TV_NOT_YET(token, "token")
TV_NOT_YET(models, "models")
TV_NOT_YET(seller, "seller")
TV_NOT_YET(edge, "edge")
TV_NOT_YET(admin, "admin")
TV_NOT_YET(proxy, "proxy")
TV_NOT_YET(computer, "computer")
TV_NOT_YET(doctor, "doctor")
TV_NOT_YET(events, "events")
TV_NOT_YET(settings, "settings")
TV_NOT_YET(artifacts, "artifacts")
TV_NOT_YET(wallet, "wallet")
TV_NOT_YET(topup, "wallet topup")
TV_NOT_YET(user, "account user")
TV_NOT_YET(subscription, "account subscription")
TV_NOT_YET(usage, "stats usage")
TV_NOT_YET(log, "stats log")
TV_NOT_YET(perf, "stats perf")
TV_NOT_YET(upstream, "stats upstream")
TV_NOT_YET(demand, "market demand")
TV_NOT_YET(dispute, "market dispute")
TV_NOT_YET(report, "market report")
TV_NOT_YET(notify, "inbox notify")
TV_NOT_YET(dm, "inbox dm")
TV_NOT_YET(update, "version update")
TV_NOT_YET(uninstall, "version uninstall")
TV_NOT_YET(mcpStatus, "mcp status")
TV_NOT_YET(mcpInstall, "mcp install")
TV_NOT_YET(mcpUninstall, "mcp uninstall")
TV_NOT_YET(benchmarkAgent, "desktop-benchmark-agent")
TV_NOT_YET(benchmarkUpload, "desktop-benchmark-upload")
TV_NOT_YET(benchmarkCatalog, "desktop-benchmark-catalog")

#undef TV_NOT_YET

base::Error installTool(Context& ctx, const Words& words) { return cmd::InstallTool(words, ctx.out); }

base::Error login(Context& ctx, const Words& words) {
  cmd::LoginEnv env = cmd::defaultLoginEnv();
  env.err = &ctx.err;
  return cmd::Login(words, env);
}
base::Error logout(Context&, const Words& words) { return cmd::Logout(words); }
base::Error status(Context& ctx, const Words& words) { return cmd::Status(words, ctx.err); }
base::Error credential(Context& ctx, const Words& words) { return cmd::Credential(words, ctx.err); }
base::Error avatarMachine(Context&, const Words& words) { return cmd::AvatarMachine(words); }
base::Error overviewMachine(Context&, const Words& words) { return cmd::OverviewMachine(words); }
base::Error referralMachine(Context&, const Words& words) { return cmd::ReferralMachine(words); }
base::Error diagnosticChatMachine(Context& ctx, const Words& words) {
  return cmd::DiagnosticChatMachine(words, ctx.in);
}

base::Error mcpServe(Context&) { return notAvailable("mcp"); }

bool proxyIsRunning() { return false; }

// No update check in this build: never ends the run.
bool maybePromptUpdate(Context&, std::string_view) { return false; }

base::Error runLauncher(Context& ctx) { return app::runLauncher(ctx); }

base::Error dispatchInteractive(Context& ctx, const Words& words, const Command& c) {
  return app::dispatchInteractive(ctx, words, c);
}

bool sessionRejected(const config::Credentials& creds) { return app::launcherUI().sessionRejected(creds); }

}  // namespace tollvane::app::svc
