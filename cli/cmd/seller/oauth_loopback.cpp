// `seller add-oauth gemini` and `seller add-oauth antigravity`: the linking
// flows whose vendor redirect comes back to a listener on this machine.
#include <chrono>
#include <memory>
#include <ostream>

#include "base/gofmt.h"
#include "cli/cmd/seller/oauth_flow.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/oauthlink/loopback.h"

namespace tollvane::cmd::seller {

using frame::clean;

namespace {

using StartFn = base::Result<api::SellerLoopbackOAuthStart> (*)(const api::Client&, const base::Context&,
                                                                const std::string&, const std::string&,
                                                                const std::string&);
using CompleteFn = base::Result<api::SellerOAuthResult> (*)(const api::Client&, const base::Context&,
                                                            const std::string&, const std::string&);

// What tells the two loopback providers apart.
struct LoopbackProvider {
  const char* word;
  const char* modelsHelp;
  const char* introKey;
  const char* mountedKey;
  StartFn start;
  CompleteFn complete;
};

Error sellerAddOAuthLoopback(Context& ctx, const Words& words, const LoopbackProvider& p) {
  using namespace std::chrono_literals;
  // Declared before the flow so that the flow's signal watch ends first and
  // the listener is shut down last.
  std::unique_ptr<oauthloopback::Listener> listener;
  OAuthFlow flow(ctx, p.word, p.modelsHelp, "skip auto-opening the authorize URL", "channel display name");
  std::chrono::nanoseconds* timeout =
      flow.flags().Duration("timeout", 5min, "how long to wait for the OAuth callback before giving up");
  if (Error e = flow.parseOptions(words)) return e;
  // The time limit is checked before the required options.
  if (*timeout <= 0ns) return Error::New("--timeout must be positive (e.g. 5m)");
  if (Error e = flow.requireNameAndModels()) return e;
  if (Error e = flow.connect()) return e;
  auto opened = oauthlink::openListener();
  if (!opened.ok()) return opened.error();
  listener = std::move(*opened);
  flow.watchSignals();
  if (Error e = flow.checkEligible()) return e;

  oauthlink::LoopbackFlow link;
  link.introKey = p.introKey;
  link.timeout = *timeout;
  link.start = [&](const std::string& redirect) -> base::Result<oauthlink::LoopbackStart> {
    auto s = p.start(flow.client(), flow.callContext(), flow.name(), flow.models(), redirect);
    if (!s.ok()) return classifySellerErr(s.error());
    return oauthlink::LoopbackStart{s->AuthorizeURL, s->State};
  };
  link.openBrowser = [&](const std::string& url) { flow.openBrowser(url, "seller.oauth_browser_sign_in"); };
  link.complete = [&](const std::string& code, const std::string& state) -> base::Result<oauthlink::LoopbackResult> {
    auto r = p.complete(flow.client(), flow.callContext(), code, state);
    if (!r.ok()) return classifySellerErr(r.error());
    return oauthlink::LoopbackResult{r->ChannelID, r->ExpiresAt};
  };
  auto done = oauthlink::runLoopback(ctx.out, *listener, flow.context(), link);
  if (!done.ok()) {
    if (base::is(done.error(), oauthlink::ErrLinkCancelled)) return loginCancelled(ctx);
    return done.error();
  }
  ctx.out << i18n::Tf(p.mountedKey, {done->ChannelID, flow.name()});
  if (!done->ExpiresAt.empty()) ctx.out << i18n::Tf("seller.oauth_token_expires", {clean(done->ExpiresAt)});
  flow.printStatusVisit();
  return {};
}

}  // namespace

Error sellerAddOAuthGemini(Context& ctx, const Words& words) {
  static constexpr LoopbackProvider p{"gemini",
                                      "comma-separated models this channel will serve (e.g. gemini-1.5-pro)",
                                      "seller.oauth_gemini_intro",
                                      "seller.oauth_mounted_gemini",
                                      api::StartSellerGeminiOAuth,
                                      api::CompleteSellerGeminiOAuth};
  return sellerAddOAuthLoopback(ctx, words, p);
}

Error sellerAddOAuthAntigravity(Context& ctx, const Words& words) {
  static constexpr LoopbackProvider p{
      "antigravity",
      "comma-separated models this channel will serve (e.g. gemini-3.1-pro-low,claude-opus-4-6-thinking)",
      "seller.oauth_antigravity_intro",
      "seller.oauth_mounted_antigravity",
      api::StartSellerAntigravityOAuth,
      api::CompleteSellerAntigravityOAuth};
  return sellerAddOAuthLoopback(ctx, words, p);
}

}  // namespace tollvane::cmd::seller
