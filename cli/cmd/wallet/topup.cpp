// `tollvane wallet topup`: a one-time jump session into the dashboard's
// wallet page, shown with the anti-phishing phrase that the genuine page
// displays, then the browser on the user's word.
#include <ostream>

#include "base/gofmt.h"
#include "cli/cmd/auth/status.h"
#include "cli/cmd/frame/frame.h"
#include "cli/cmd/wallet/wallet.h"
#include "cli/internal/cliprompt/prompt_io.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"
#include "sdk/api/account.h"

namespace tollvane::cmd::wallet {

base::Error Topup(app::Context& ctx, const app::Words& words) {
  base::FlagSet fs = frame::flagSet(ctx, "topup");
  bool* noBrowser = fs.Bool("no-browser", false, "skip auto-opening the browser; copy the URL by hand instead");
  if (base::Error e = frame::parseNoPositional(fs, words)) return e;
  auto s = frame::newSession(ctx);
  if (!s.ok()) return s.error();
  // Credentials with an OAuth client ID are turned away here, before a jump session is created for
  // them.
  if (!s->creds.OAuthClientID.empty()) return base::Error::New(i18n::T("topup.relay_key_mode"));
  auto jump = api::CreateJumpSession(s->client, ctx.call());
  if (!jump.ok()) {
    if (api::IsUnauthorized(jump.error())) return frame::sessionExpired();
    return base::errorf("create jump session: %w", {jump.error()});
  }
  // The link carries the session ID, so whoever opens it uses this session. The opener gets it
  // unchanged; only the printed copy goes through `clean`.
  const std::string link = topupBase(s->creds.APIBase) + "/wallet?jump_session=" + jump->SessionID;

  std::ostream& out = ctx.out;
  out << "\n" << i18n::T("topup.before_open") << "\n\n";
  out << base::goSprintf("  %-8s %s\n", {i18n::T("topup.url_label"), frame::clean(link)});
  out << base::goSprintf("  %-8s %s\n",
                         {i18n::T("topup.phrase_label"), style::Bold(frame::clean(jump->VerificationPhrase))});
  // A lifetime of zero or less is taken as not given, and the line is left out.
  if (jump->ExpiresIn > 0) out << "  " << i18n::Tf("topup.expires_in", {jump->ExpiresIn}) << "\n";
  out << "\n"
      << i18n::T("topup.checks_header") << "\n"
      << i18n::T("topup.check_1") << "\n"
      << i18n::T("topup.check_2") << "\n"
      << i18n::T("topup.phishing_hint") << "\n\n";

  // End of input counts as consent, so with standard input closed the flow goes on to the browser.
  // Other read errors and a plain no end with an error. The question comes even with --no-browser,
  // which is looked at only afterwards.
  auto open = ctx.prompter.yesNo(i18n::T("common.open_browser_now"), true);
  if (!open.ok() && !base::is(open.error(), cliprompt::ErrEOF))
    return base::errorf("read confirmation: %w", {open.error()});
  if (open.ok() && !*open) return base::Error::New(i18n::T("common.aborted_by_user"));
  out << "\n";
  if (*noBrowser) {
    // A true result from `open` is an error. It stays a warning and the command succeeds, because
    // the URL is already on screen to copy.
    out << i18n::T("topup.copy_url") << "\n";
  } else if (ctx.opener.open(link)) {
    ctx.err << i18n::T("common.browser_open_failed") << "\n";
  } else {
    out << i18n::T("topup.browser_opened") << "\n";
  }
  return {};
}

}  // namespace tollvane::cmd::wallet
