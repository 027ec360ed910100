// The opening that every `seller add-oauth` flow shares: its options
// (--name, --models, --no-browser and the provider's own), the stored session
// with a client that keeps the service's cookies for this run only, the
// signal watch that turns Ctrl+C into a cancelled flow, and the mount gates.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/flags.h"
#include "cli/cmd/auth/login_cancel.h"
#include "cli/cmd/seller/shared.h"

namespace tollvane::cmd::seller {

// The deadline of each eligibility, start and completion call of a flow.
inline constexpr std::chrono::seconds kOAuthCallTimeout{60};

// One linking flow's run. The steps run in this order: flags() (to add the
// provider's own options), parse(), connect(), [a loopback flow opens its
// listener here], watchSignals(), checkEligible(); open() does all of them.
class OAuthFlow {
 public:
  // `provider` names the option set ("seller add-oauth <provider>").
  OAuthFlow(Context& ctx, const std::string& provider, const std::string& modelsHelp, const std::string& noBrowserHelp,
            const std::string& nameHelp = "channel display name (free-form, shown in the dashboard)");

  base::FlagSet& flags() { return fs_; }
  // The options, no leftover words, and --name and --models both given (trimmed).
  Error parse(const Words& words);
  // The two halves of parse(), for a flow that checks its own options in between.
  Error parseOptions(const Words& words);
  Error requireNameAndModels();
  // The stored session and its client with a fresh in-memory cookie jar.
  Error connect();
  // From here on the interrupt and terminate signals cancel context()
  // instead of ending the process, until the flow is destroyed.
  void watchSignals();
  // Not eligible: the checklist, the hints, and seller.not_eligible_error.
  Error checkEligible();
  Error open(const Words& words);

  const std::string& name() const { return name_; }
  const std::string& models() const { return models_; }
  bool noBrowser() const { return *noBrowser_; }
  const frame::Session& session() const { return *session_; }
  const api::Client& client() const { return session_->client; }

  // The flow's context (no deadline) and the context of one call (60 s).
  base::Context context() const;
  base::Context callContext() const { return context().withTimeout(kOAuthCallTimeout); }
  // A signal has cancelled the flow.
  bool cancelled() const { return context().stopToken().stop_requested(); }

  // Opens `url` unless --no-browser: `openedKey`'s text on success, the
  // copy-the-URL warning on standard error on failure.
  void openBrowser(const std::string& url, const std::string& openedKey);
  // "Status: enabled. Run 'tollvane seller list' …" with the dashboard.
  void printStatusVisit();

 private:
  Context& ctx_;
  base::FlagSet fs_;
  std::string* nameFlag_;
  std::string* modelsFlag_;
  bool* noBrowser_;
  std::string name_, models_;
  std::optional<frame::Session> session_;
  std::unique_ptr<LoginCancel> cancel_;
};

// "Login cancelled." on standard output and exit status 130: a flow that a
// signal ended has not mounted anything.
Error loginCancelled(Context& ctx);

// The linking flows of this package (the words after the provider).
Error sellerAddOAuthCodex(Context& ctx, const Words& words);
Error sellerAddOAuthClaude(Context& ctx, const Words& words);
Error sellerAddOAuthGemini(Context& ctx, const Words& words);
Error sellerAddOAuthAntigravity(Context& ctx, const Words& words);

}  // namespace tollvane::cmd::seller
