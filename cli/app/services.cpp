/*
 * Binds each command's function in the svc namespace to the code that carries it out, mostly by
 * one-line forwards into cmd. A forward hands on the same context and words and returns the
 * callee's error unchanged, so parsing, printing and error wording stay with the callee. The
 * commands without a callee here return a translated error built from ctx.commandPath, which
 * therefore has to be set before the call. No state is kept between calls.
 */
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
#include "cli/cmd/proxy/pid_file.h"
#include "cli/cmd/proxy/proxy.h"
#include "cli/cmd/settings/settings.h"
#include "cli/cmd/token/token.h"
#include "cli/cmd/use/use.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::app::svc {

// Returns the message as an error and prints nothing itself, so ctx.out stays empty. A command
// path of "account wallet" puts exactly those two words into the translated text.
base::Error notAvailable(std::string_view command) {
  return base::Error::New(i18n::Tf("common.not_available", {command}));
}

// A stub names the command words the user typed to reach it.
#define TV_NOT_YET(fn) \
  base::Error fn(Context& ctx, const Words&) { return notAvailable(ctx.commandPath); }

// Each of these lines expands to a whole function that ignores its words, so even "help" as the
// first word gets the not-available error from here.
TV_NOT_YET(checkin)
TV_NOT_YET(feedback)
base::Error use(Context& ctx, const Words& words) { return cmd::Use(ctx, words); }
base::Error token(Context& ctx, const Words& words) { return cmd::token::Run(ctx, words); }
TV_NOT_YET(models)
TV_NOT_YET(seller)
TV_NOT_YET(edge)
TV_NOT_YET(admin)
base::Error proxy(Context& ctx, const Words& words) { return cmd::proxy::Run(ctx, words); }
TV_NOT_YET(computer)
TV_NOT_YET(doctor)
TV_NOT_YET(events)
base::Error settings(Context& ctx, const Words& words) { return cmd::settings::Run(ctx, words); }
TV_NOT_YET(artifacts)
TV_NOT_YET(wallet)
TV_NOT_YET(topup)
TV_NOT_YET(user)
TV_NOT_YET(subscription)
TV_NOT_YET(usage)
TV_NOT_YET(log)
TV_NOT_YET(perf)
TV_NOT_YET(upstream)
TV_NOT_YET(demand)
TV_NOT_YET(dispute)
TV_NOT_YET(report)
TV_NOT_YET(notify)
TV_NOT_YET(dm)
TV_NOT_YET(update)
TV_NOT_YET(uninstall)
TV_NOT_YET(mcpStatus)
TV_NOT_YET(mcpInstall)
TV_NOT_YET(mcpUninstall)
TV_NOT_YET(benchmarkAgent)
TV_NOT_YET(benchmarkUpload)
TV_NOT_YET(benchmarkCatalog)

#undef TV_NOT_YET

base::Error installTool(Context& ctx, const Words& words) { return cmd::InstallTool(ctx, words); }

base::Error login(Context& ctx, const Words& words) { return cmd::Login(ctx, words); }
base::Error logout(Context& ctx, const Words& words) { return cmd::Logout(ctx, words); }
base::Error status(Context& ctx, const Words& words) { return cmd::Status(ctx, words); }
base::Error credential(Context& ctx, const Words& words) { return cmd::Credential(ctx, words); }
base::Error avatarMachine(Context& ctx, const Words& words) { return cmd::AvatarMachine(ctx, words); }
base::Error overviewMachine(Context& ctx, const Words& words) { return cmd::OverviewMachine(ctx, words); }
base::Error referralMachine(Context& ctx, const Words& words) { return cmd::ReferralMachine(ctx, words); }
base::Error diagnosticChatMachine(Context& ctx, const Words& words) { return cmd::DiagnosticChatMachine(ctx, words); }

// Written out by hand because it takes no words, which the macro's signature would demand.
base::Error mcpServe(Context& ctx) { return notAvailable(ctx.commandPath); }

bool proxyIsRunning() { return cmd::proxy::IsRunning(); }

// No update check in this build: never ends the run.
bool maybePromptUpdate(Context&, std::string_view) { return false; }

// The app:: qualifier is needed: a plain dispatchInteractive would also find this function itself.
// The same holds for sessionRejected below.
base::Error dispatchInteractive(Context& ctx, const Words& words, const Command& c) {
  return app::dispatchInteractive(ctx, words, c);
}

bool sessionRejected(Context& ctx, const config::Credentials& creds) { return app::sessionRejected(ctx, creds); }

}  // namespace tollvane::app::svc
