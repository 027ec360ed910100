// The one-shot loopback server of the editor hand-off: a minimal HTTP/1.1
// exchange of its own (not a general HTTP stack) that serves the relay
// credential once, behind a random nonce, to the editor extension on
// 127.0.0.1, takes its acknowledgement and ends; it ends anyway when its
// lifetime runs out. Connections are served one at a time, each within two
// seconds; a peer that is not on the loopback interface gets nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/tcp.h"
#include "desktop/src/handoff/vscode_records.h"
#include "desktop/src/shell/dispatcher.h"

namespace tollvane::desktop::handoff {

using Clock = std::chrono::steady_clock;

inline constexpr std::size_t kHandoffHeadLimit = 8192;
inline constexpr std::size_t kHandoffReadSize = 1024;

struct HandoffLimits {
  std::chrono::milliseconds lifetime{std::chrono::seconds(60)};
  std::chrono::milliseconds connection{std::chrono::seconds(2)};
};

enum class HandoffOutcome { None, Delivered, Acknowledged, TimedOut };

// Reads one request from `conn`, answers it and says what it did. `port` is
// the listener's port (nothing when it could not be read); `deadline` ends
// the connection without a reply.
HandoffOutcome serve_handoff_connection(base::tcp::Stream& conn, std::optional<std::uint16_t> port,
                                        std::string_view nonce, const HandoffCredentialSource& credential,
                                        bool delivered, Clock::time_point deadline);

// A reply without a body ("204 No Content", "400 Bad Request", …), then the
// end of the sending side.
base::Error write_status_reply(base::tcp::Stream& conn, std::string_view status, Clock::time_point deadline);

// "http://127.0.0.1" followed by the request target as it came.
std::string handoff_request_url(std::string_view target);

// A running server as its starter holds it: it can stop it (waiting until the
// listener is closed) or wait for its end.
class HandoffServer {
 public:
  // Stops the server and returns once its listener is closed and its
  // credential wiped. Later calls do nothing.
  void cancel();
  // Waits until the server has ended, at most `limit`; true when it has.
  bool wait(std::chrono::milliseconds limit);

  struct Shared;
  explicit HandoffServer(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

 private:
  std::shared_ptr<Shared> s_;
};

// Starts run_handoff_server as a task of `runtime`; the task owns the
// listener, the nonce and the credential.
HandoffServer start_handoff_server(Runtime& runtime, std::unique_ptr<base::tcp::Listener> listener, std::string nonce,
                                   HandoffCredentialSource credential, HandoffLimits limits = {});

}  // namespace tollvane::desktop::handoff
