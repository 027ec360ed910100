// The account-linking flow whose vendor redirect comes back to this machine:
// the service starts it with the address of a short-lived listener on
// 127.0.0.1, the user approves in the browser, and the callback's code goes
// back to the service once its state matches the one the flow started with.
// Shared by the seller's Gemini and Antigravity linking and the operator's
// Antigravity linking; each caller brings its own calls, texts and gates.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "sdk/oauthloopback/listener.h"

namespace tollvane::oauthlink {

// The wait for the callback was ended by the interrupt or terminate signal.
extern const base::Sentinel ErrLinkCancelled;

struct LoopbackStart {
  std::string AuthorizeURL;
  std::string State;
};

struct LoopbackResult {
  std::int64_t ChannelID = 0;
  std::string ExpiresAt;
};

struct LoopbackFlow {
  std::string introKey;  // the line before the vendor address
  // How long to wait for the callback, counted from the waiting line.
  std::chrono::nanoseconds timeout;
  // The service calls, each with its own deadline and error wording.
  std::function<base::Result<LoopbackStart>(const std::string& redirectURI)> start;
  std::function<base::Result<LoopbackResult>(const std::string& code, const std::string& state)> complete;
  // Opens the vendor page (or not, with --no-browser) and says how it went.
  std::function<void(const std::string& url)> openBrowser;
};

// The callback listener: "loopback listen: %w" when it cannot be opened.
base::Result<std::unique_ptr<oauthloopback::Listener>> openListener();

// Starts the flow with the listener's address, shows the vendor page, waits
// for the first callback (until `flow.timeout` passes or `cancel` ends) and
// completes the flow when the callback carries a code and the started
// state. Nothing reaches the service after a failed check.
base::Result<LoopbackResult> runLoopback(std::ostream& out, oauthloopback::Listener& listener,
                                         const base::Context& cancel, const LoopbackFlow& flow);

}  // namespace tollvane::oauthlink
