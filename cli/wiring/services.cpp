/*
 * Forwards the svc functions to the packages that implement them, so the routers can call them
 * through one header. Words pass through unchanged, and the package's error is returned as it is.
 * A few wrappers do more: uninstall supplies callbacks for the proxy, mcpServe takes the context
 * apart into streams, configuration and call options, and proxyIsRunning passes on the
 * configuration alone.
 */
#include "cli/wiring/services.h"

#include "cli/app/presentation.h"
#include "cli/cmd/account/subscription.h"
#include "cli/cmd/account/user.h"
#include "cli/cmd/admin/admin.h"
#include "cli/cmd/artifacts/artifacts.h"
#include "cli/cmd/auth/avatar.h"
#include "cli/cmd/auth/credential.h"
#include "cli/cmd/auth/diagnostic_chat.h"
#include "cli/cmd/auth/login.h"
#include "cli/cmd/auth/logout.h"
#include "cli/cmd/auth/overview.h"
#include "cli/cmd/auth/referral.h"
#include "cli/cmd/auth/status.h"
#include "cli/cmd/checkin/checkin.h"
#include "cli/cmd/computer/computer.h"
#include "cli/cmd/desktop_benchmark/agent.h"
#include "cli/cmd/desktop_benchmark/catalog.h"
#include "cli/cmd/desktop_benchmark/upload.h"
#include "cli/cmd/desktop_install_tool.h"
#include "cli/cmd/doctor/doctor.h"
#include "cli/cmd/edge/edge.h"
#include "cli/cmd/events/events.h"
#include "cli/cmd/feedback/feedback.h"
#include "cli/cmd/inbox/inbox.h"
#include "cli/cmd/market/market.h"
#include "cli/cmd/mcp/registration.h"
#include "cli/cmd/models/models.h"
#include "cli/cmd/proxy/pid_file.h"
#include "cli/cmd/proxy/proxy.h"
#include "cli/cmd/seller/seller.h"
#include "cli/cmd/settings/settings.h"
#include "cli/cmd/stats/stats.h"
#include "cli/cmd/token/token.h"
#include "cli/cmd/use/use.h"
#include "cli/cmd/version/uninstall.h"
#include "cli/cmd/version/update.h"
#include "cli/cmd/version/update_check.h"
#include "cli/cmd/wallet/wallet.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/mcp/server.h"
#include "cli/wiring/launcher.h"

namespace tollvane::app::svc {

base::Error checkin(Context& ctx, const Words& words) { return cmd::checkin::Run(ctx, words); }
base::Error feedback(Context& ctx, const Words& words) { return cmd::feedback::Run(ctx, words); }
base::Error use(Context& ctx, const Words& words) { return cmd::Use(ctx, words); }
base::Error token(Context& ctx, const Words& words) { return cmd::token::Run(ctx, words); }
base::Error models(Context& ctx, const Words& words) { return cmd::models::Run(ctx, words); }
base::Error seller(Context& ctx, const Words& words) { return cmd::seller::Run(ctx, words); }
base::Error edge(Context& ctx, const Words& words) { return cmd::edge::Run(ctx, words); }
base::Error admin(Context& ctx, const Words& words) { return cmd::admin::Run(ctx, words); }
// Besides the proxy command, proxyHeader calls this with {status} to print the proxy's state above
// the menu, and drops the error it returns.
base::Error proxy(Context& ctx, const Words& words) { return cmd::proxy::Run(ctx, words); }
base::Error computer(Context& ctx, const Words& words) { return cmd::computer::Run(ctx, words); }
base::Error doctor(Context& ctx, const Words& words) { return cmd::Doctor(ctx, words); }
base::Error events(Context& ctx, const Words& words) { return cmd::events::Run(ctx, words); }
base::Error settings(Context& ctx, const Words& words) { return cmd::settings::Run(ctx, words); }
base::Error artifacts(Context& ctx, const Words& words) { return cmd::artifacts::Run(ctx, words); }
base::Error wallet(Context& ctx, const Words& words) { return cmd::wallet::Run(ctx, words); }
// walletRun has already removed the word topup, so "wallet topup 5" arrives here as {5}.
base::Error topup(Context& ctx, const Words& words) { return cmd::wallet::Topup(ctx, words); }
// The account router keeps the sub-command word for its short forms, so "account info" and
// "account user info" both arrive as {info}. A new short form needs its own row in accountRun.
base::Error user(Context& ctx, const Words& words) { return cmd::user::Run(ctx, words); }
// "account plans" and "account subscription plans" both arrive as {plans}; a bare "account
// subscription" arrives as an empty list.
base::Error subscription(Context& ctx, const Words& words) { return cmd::subscription::Run(ctx, words); }
base::Error usage(Context& ctx, const Words& words) { return cmd::stats::RunUsage(ctx, words); }
base::Error log(Context& ctx, const Words& words) { return cmd::stats::RunLog(ctx, words); }
base::Error perf(Context& ctx, const Words& words) { return cmd::stats::RunPerf(ctx, words); }
base::Error upstream(Context& ctx, const Words& words) { return cmd::stats::RunUpstream(ctx, words); }
base::Error demand(Context& ctx, const Words& words) { return cmd::market::RunDemand(ctx, words); }
base::Error dispute(Context& ctx, const Words& words) { return cmd::market::RunDispute(ctx, words); }
base::Error report(Context& ctx, const Words& words) { return cmd::market::RunReport(ctx, words); }
base::Error notify(Context& ctx, const Words& words) { return cmd::inbox::RunNotify(ctx, words); }
base::Error dm(Context& ctx, const Words& words) { return cmd::inbox::RunDM(ctx, words); }
base::Error update(Context& ctx, const Words& words) { return cmd::Update(ctx, words); }
// Hands the uninstaller two callbacks: one tells whether a proxy runs, the other stops it. The
// first holds ctx by reference, so it must not outlive the context; the second uses the context it
// is given. The stop gets an empty word list, which keeps the words of uninstall out of it.
base::Error uninstall(Context& ctx, const Words& words) {
  // The proxy's own stop signals a process only when its record proves it is
  // the sanitizer (a healthy address, or this same program).
  return cmd::Uninstall(
      ctx, words,
      {[&ctx] { return proxyIsRunning(ctx); }, [](Context& c) { return cmd::proxy::proxyStop(c, Words{}); }});
}

base::Error installTool(Context& ctx, const Words& words) { return cmd::InstallTool(ctx, words); }
base::Error benchmarkAgent(Context& ctx, const Words& words) { return cmd::BenchmarkAgent(ctx, words); }
base::Error benchmarkUpload(Context& ctx, const Words& words) { return cmd::BenchmarkUpload(ctx, words); }
base::Error benchmarkCatalog(Context& ctx, const Words& words) { return cmd::BenchmarkCatalog(ctx, words); }

base::Error login(Context& ctx, const Words& words) { return cmd::Login(ctx, words); }
base::Error logout(Context& ctx, const Words& words) { return cmd::Logout(ctx, words); }
// Called with no words for the header of the auth menu, where authHeader prints the message of a
// returned error. The desktop shell also runs it as "auth status --format=json --include-balance"
// and reads standard output on exit code 0 and standard error otherwise, so it depends on what
// goes to each stream.
base::Error status(Context& ctx, const Words& words) { return cmd::Status(ctx, words); }
base::Error credential(Context& ctx, const Words& words) { return cmd::Credential(ctx, words); }
// The desktop shell runs "auth avatar --format=json", which arrives here as {--format=json}, and
// parses the whole standard output as one JSON document. A stray line on that stream makes it
// refuse the answer.
base::Error avatarMachine(Context& ctx, const Words& words) { return cmd::AvatarMachine(ctx, words); }
base::Error overviewMachine(Context& ctx, const Words& words) { return cmd::OverviewMachine(ctx, words); }
base::Error referralMachine(Context& ctx, const Words& words) { return cmd::ReferralMachine(ctx, words); }
base::Error diagnosticChatMachine(Context& ctx, const Words& words) { return cmd::DiagnosticChatMachine(ctx, words); }

// Serves MCP on the context's own streams until mcp::Run returns. Standard output carries the
// protocol, so nothing else may be printed to ctx.out before this call; runMCP writes nothing on
// its way here.
base::Error mcpServe(Context& ctx) {
  return mcp::Run(ctx.in, ctx.out, ctx.err, {ctx.config, clientOptions(ctx)}, ctx.call());
}
base::Error mcpStatus(Context& ctx, const Words& words) { return cmd::MCPStatus(ctx, words); }
base::Error mcpInstall(Context& ctx, const Words& words) { return cmd::MCPInstall(ctx, words); }
base::Error mcpUninstall(Context& ctx, const Words& words) { return cmd::MCPUninstall(ctx, words); }

bool proxyIsRunning(const Context& ctx) { return cmd::proxy::IsRunning(ctx.config); }

bool maybePromptUpdate(Context& ctx, std::string_view word) { return cmd::MaybePromptUpdate(ctx, word); }

// The app:: prefix is needed here and in sessionRejected below, because the bare name would also
// match the wrapper itself.
base::Error dispatchInteractive(Context& ctx, const Words& words, const Command& c) {
  return app::dispatchInteractive(ctx, words, c);
}

bool sessionRejected(Context& ctx, const config::Credentials& creds) { return app::sessionRejected(ctx, creds); }

}  // namespace tollvane::app::svc
