#include "cli/internal/oauthlink/loopback.h"

#include <ostream>

#include "base/gofmt.h"
#include "cli/internal/cliout/cliout.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::oauthlink {

const base::Sentinel ErrLinkCancelled{"login cancelled"};

base::Result<std::unique_ptr<oauthloopback::Listener>> openListener() {
  auto l = oauthloopback::Listener::Listen();
  if (!l.ok()) return base::errorf("loopback listen: %w", {l.error()});
  return std::move(*l);
}

base::Result<LoopbackResult> runLoopback(std::ostream& out, oauthloopback::Listener& listener,
                                         const base::Context& cancel, const LoopbackFlow& flow) {
  auto started = flow.start(listener.URL());
  if (!started.ok()) return started.error();

  out << "\n" << i18n::T(flow.introKey) << "\n";
  out << base::goSprintf("\n    %s\n\n", {cliout::Sanitize(started->AuthorizeURL)});
  out.flush();
  if (flow.openBrowser) flow.openBrowser(started->AuthorizeURL);
  out << i18n::Tf("seller.oauth_waiting_redirect", {listener.Port(), base::formatDuration(flow.timeout)});
  out.flush();

  auto cb = listener.Wait(cancel.withTimeout(flow.timeout));
  if (!cb.ok()) {
    if (base::is(cb.error(), base::ErrCanceled)) return base::Error(ErrLinkCancelled);
    return base::errorf("waiting for OAuth callback: %w", {cb.error()});
  }
  if (!cb->Error.empty()) {
    return base::Error::New("authorization failed: " +
                            cliout::Sanitize(cb->ErrorDesc.empty() ? cb->Error : cb->ErrorDesc));
  }
  if (cb->Code.empty()) return base::Error::New(i18n::T("seller.oauth_callback_no_code"));
  if (cb->State != started->State)
    return base::Error::New(i18n::Tf("seller.oauth_state_mismatch", {cb->State, started->State}));
  return flow.complete(cb->Code, cb->State);
}

}  // namespace tollvane::oauthlink
