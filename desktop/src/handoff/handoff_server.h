// The one-shot loopback server of the editor hand-off: it serves the relay
// credential once, behind a random nonce, to the editor extension on
// 127.0.0.1, takes its acknowledgement and ends; it ends anyway when its
// lifetime runs out. It stands on base/server (head limit, deadlines,
// connection cap) and answers exactly the statuses and headers the
// extension expects. Only a connection whose other end belongs to the app's
// own user is served at all: on a shared machine every user reaches
// the loopback interface, and the URI that carries the nonce is on the
// URL opener's command line for all to read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform/socket_owner.h"
#include "desktop/src/handoff/vscode_records.h"
#include "desktop/src/shell_core/runtime.h"

namespace tollvane::desktop::handoff {

inline constexpr std::size_t kHandoffHeadLimit = 8192;
// Connections served at once; the next ones wait in the listen queue. Each
// gets two seconds to send its request, so the queue drains at 128 a
// second at the least: 2,000 idle connections opened ahead of the editor's
// are through in about 16 of the hand-off's 60 seconds. That bounds the
// app's own user's programs; another user's connections take no place at
// all, as they are closed the moment they are accepted.
inline constexpr std::size_t kHandoffConnectionCap = 256;

struct HandoffLimits {
  std::chrono::milliseconds lifetime{std::chrono::seconds(60)};
  // From the accept to the end of the request's head.
  std::chrono::milliseconds connection{std::chrono::seconds(2)};
  std::size_t connections = kHandoffConnectionCap;
};

// Whether the other end of each accepted connection belongs to the user the
// app runs as, one answer per connection in order. Asked for the
// connections as they are accepted (those accepted together in one call),
// so it must be quick.
using PeerOwnerCheck = std::function<std::vector<bool>(const std::vector<platform::TcpConnection>& connections)>;
// The system's answer; a socket that cannot be found counts as another's.
// `sources` say where it may look (a test turns the kernel's socket
// diagnostics off).
PeerOwnerCheck system_peer_owner_check(platform::SocketOwnerSources sources = {});

// "http://127.0.0.1" followed by the request target as it came.
std::string handoff_request_url(std::string_view target);

// A running server as its starter holds it: its port, and it can stop it
// (waiting until the listener is closed) or wait for its end.
class HandoffServer {
 public:
  std::uint16_t port() const;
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

// Listens on 127.0.0.1 (a port the system picks) and runs the server's
// lifetime as a task of `runtime`; the server owns the nonce and the
// credential from here on. "handoff_start" when it cannot listen.
base::Result<HandoffServer> start_handoff_server(Runtime& runtime, std::string nonce,
                                                 HandoffCredentialSource credential, HandoffLimits limits = {},
                                                 PeerOwnerCheck ownUser = system_peer_owner_check());

}  // namespace tollvane::desktop::handoff
