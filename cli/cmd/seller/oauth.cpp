// `seller add-oauth`: the provider dispatch, the shared opening of the
// linking flows, and the Codex device flow and Claude paste flow.
#include <ostream>
#include <utility>

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/app/exit_status.h"
#include "cli/cmd/seller/oauth_flow.h"
#include "cli/cmd/seller/seller.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd::seller {

using frame::clean;

OAuthFlow::OAuthFlow(Context& ctx, const std::string& provider, const std::string& modelsHelp,
                     const std::string& noBrowserHelp, const std::string& nameHelp)
    : ctx_(ctx), fs_(frame::flagSet(ctx, "seller add-oauth " + provider)) {
  nameFlag_ = fs_.String("name", "", nameHelp);
  modelsFlag_ = fs_.String("models", "", modelsHelp);
  noBrowser_ = fs_.Bool("no-browser", false, noBrowserHelp);
}

Error OAuthFlow::parse(const Words& words) {
  if (Error e = parseOptions(words)) return e;
  return requireNameAndModels();
}

Error OAuthFlow::parseOptions(const Words& words) { return frame::parseNoPositional(fs_, words); }

Error OAuthFlow::requireNameAndModels() {
  name_ = base::trimSpace(*nameFlag_);
  models_ = base::trimSpace(*modelsFlag_);
  std::vector<std::string> missing;
  if (name_.empty()) missing.push_back("--name");
  if (models_.empty()) missing.push_back("--models");
  if (!missing.empty()) return Error::New(i18n::Tf("seller.oauth_missing_flags", {base::join(missing, ", ")}));
  return {};
}

Error OAuthFlow::connect() {
  auto s = sellerClient(ctx_);
  if (!s.ok()) return s.error();
  session_ = std::move(*s);
  // The service keeps the flow's state behind cookies it sets on the start
  // answer: they live in memory for this run only.
  session_->client.WithCookieJar();
  return {};
}

void OAuthFlow::watchSignals() { cancel_ = std::make_unique<LoginCancel>(ctx_.stop); }

base::Context OAuthFlow::context() const {
  if (!cancel_) return ctx_.call();
  return cancel_->context();
}

Error OAuthFlow::checkEligible() {
  auto e = api::GetSellerEligibility(client(), callContext());
  if (!e.ok()) return classifySellerErr(e.error());
  if (!e->Eligible) return notEligible(ctx_, session(), *e);
  return {};
}

Error OAuthFlow::open(const Words& words) {
  if (Error e = parse(words)) return e;
  if (Error e = connect()) return e;
  watchSignals();
  return checkEligible();
}

void OAuthFlow::openBrowser(const std::string& url, const std::string& openedKey) {
  if (noBrowser()) return;
  if (ctx_.opener.open(url)) {
    ctx_.err << i18n::T("common.browser_open_failed") << "\n";
    return;
  }
  ctx_.out << i18n::T(openedKey) << "\n";
}

void OAuthFlow::printStatusVisit() { ctx_.out << i18n::Tf("seller.oauth_status_visit", {dashboardOrigin(session())}); }

Error loginCancelled(Context& ctx) {
  ctx.out << i18n::T("login.cancelled") << "\n";
  return app::exitWith(130);
}

namespace {

// The providers of `seller add-oauth`, by their lower-cased word.
const std::vector<std::pair<std::string, app::RunFunc>>& oauthProviders() {
  static const std::vector<std::pair<std::string, app::RunFunc>> providers = {
      {"codex", sellerAddOAuthCodex},
      {"claude", sellerAddOAuthClaude},
      {"gemini", sellerAddOAuthGemini},
      {"antigravity", sellerAddOAuthAntigravity},
  };
  return providers;
}

}  // namespace

Error sellerAddOAuth(Context& ctx, const Words& words) {
  if (words.empty()) return Error::New(i18n::T("seller.oauth_use_provider_help"));
  const std::string provider = base::toLowerASCII(words[0]);
  const Words rest(words.begin() + 1, words.end());
  if (provider == "-h" || provider == "help" || provider == "--help") {
    ctx.out << i18n::T("seller.oauth_usage") << "\n";
    return {};
  }
  for (const auto& [word, run] : oauthProviders()) {
    if (provider == word) return run(ctx, rest);
  }
  if (provider == "chatgpt") return Error::New(i18n::Tf("seller.oauth_chatgpt_redirect", {provider}));
  return Error::New(i18n::Tf("seller.oauth_unknown_provider", {provider}));
}

Error sellerAddOAuthCodex(Context& ctx, const Words& words) {
  OAuthFlow flow(ctx, "codex", "comma-separated models this channel will serve (e.g. gpt-4,gpt-4o)",
                 "skip auto-opening the verification URL (you'll copy it manually)");
  if (Error e = flow.open(words)) return e;
  auto start = api::StartSellerCodexOAuth(flow.client(), flow.callContext(), flow.name(), flow.models());
  if (!start.ok()) return classifySellerErr(start.error());
  ctx.out << "\n"
          << i18n::T("seller.oauth_codex_intro") << "\n"
          << base::goSprintf("\n    URL:  %s\n", {clean(start->VerificationURI)})
          << base::goSprintf("    Code: %s\n\n", {clean(start->UserCode)});
  flow.openBrowser(start->VerificationURI, "seller.oauth_browser_approve");
  ctx.out << "\n" << i18n::T("seller.oauth_waiting_auth") << "\n";
  ctx.out.flush();

  api::PollTiming timing;
  const app::Clock* clock = &ctx.clock;
  timing.wait = [clock](const base::Context& c, std::chrono::seconds d) { return clock->sleep(c, d); };
  auto done = api::PollSellerCodexUntilDone(flow.client(), flow.context(), start->FlowID, start->Interval, timing);
  if (!done.ok()) {
    const Error& err = done.error();
    if (base::is(err, api::ErrSellerCodexExpired)) return Error::New(i18n::T("seller.oauth_codex_timeout"));
    if (base::is(err, api::ErrSellerCodexDenied)) return Error::New(i18n::T("seller.oauth_denied"));
    if (flow.cancelled()) return loginCancelled(ctx);
    return base::errorf("poll: %w", {classifySellerErr(err)});
  }
  std::string email = clean(done->Email);
  if (email.empty()) email = i18n::T("seller.oauth_email_unknown");
  ctx.out << i18n::Tf("seller.oauth_mounted_with_email", {done->ChannelID, flow.name(), email});
  flow.printStatusVisit();
  return {};
}

Error sellerAddOAuthClaude(Context& ctx, const Words& words) {
  OAuthFlow flow(ctx, "claude", "comma-separated models this channel will serve (e.g. claude-3-opus,claude-3-sonnet)",
                 "skip auto-opening the authorize URL (you'll copy it manually)");
  if (Error e = flow.open(words)) return e;
  auto url = api::StartSellerClaudeOAuth(flow.client(), flow.callContext(), flow.name(), flow.models());
  if (!url.ok()) return classifySellerErr(url.error());
  ctx.out << "\n"
          << i18n::T("seller.oauth_claude_intro") << "\n"
          << "\n"
          << i18n::Tf("seller.oauth_claude_step_1", {clean(*url)}) << "\n"
          << i18n::T("seller.oauth_claude_step_2") << "\n"
          << i18n::T("seller.oauth_claude_step_3a") << "\n"
          << i18n::T("seller.oauth_claude_step_3b") << "\n"
          << "\n";
  flow.openBrowser(*url, "seller.oauth_browser_opened");
  ctx.out.flush();
  // What the vendor's page shows goes to the service as it is: the service
  // reads it and checks that its state belongs to this flow.
  auto pasted = ctx.prompter.line(i18n::T("seller.oauth_paste_string"), "");
  if (!pasted.ok()) return pasted.error();
  auto r = api::CompleteSellerClaudeOAuth(flow.client(), flow.callContext(), base::trimSpace(*pasted));
  if (!r.ok()) return classifySellerErr(r.error());
  ctx.out << i18n::Tf("seller.oauth_mounted_claude", {r->ChannelID, flow.name()});
  if (!r->ExpiresAt.empty()) ctx.out << i18n::Tf("seller.oauth_token_expires", {clean(r->ExpiresAt)});
  flow.printStatusVisit();
  return {};
}

}  // namespace tollvane::cmd::seller
