// The sanitizing reverse proxy: a plain-HTTP server on a loopback address
// between an AI client and the relay. It forwards every request to its
// upstream base URL; in the JSON body of a request that speaks a known AI
// protocol it replaces detected secrets by placeholders, and in the answer it
// puts the real values back, so secrets never leave the machine while the
// client sees its own values. It reports counters at "/__sanitizer/status"
// and answers "/__sanitizer/health". The placeholder mapping lives in memory
// only and is dropped when the server stops.
//
// Forwarding itself is the shared loopback reverse-proxy core
// (base/revproxy): this file adds the request rewriting, the answer
// restoring, the body decoders and the sanitizer's own error answers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "base/revproxy.h"
#include "base/server.h"
#include "sdk/sanitizer/body_filters.h"
#include "sdk/sanitizer/detector.h"
#include "sdk/sanitizer/mapping.h"
#include "sdk/sanitizer/protocol.h"

namespace tollvane::sanitizer {

// "127.0.0.1:8888": where a sanitizer listens when nothing else is said.
inline constexpr std::string_view kDefaultListen = "127.0.0.1:8888";

// Receives one log line (without its line feed).
using LogFunc = std::function<void(std::string_view line)>;

// The process's standard logger: standard error, each line prefixed with the
// local date and time ("2026/12/14 09:30:00 ").
LogFunc standardLogger();

struct Config {
  // Host and port; empty: "127.0.0.1:8888". Port 0 lets the system choose.
  std::string Listen;
  // Scheme, host, optional port and path; empty: the global API base.
  std::string UpstreamBase;
  // Absent: the built-in detectors. Present and empty: nothing is detected.
  std::optional<sanitizer::Detectors> Detectors;
  LogFunc Logger;
  // Limit of a proxied request until its answer. An event stream runs
  // without it once its headers arrived, but is cut when the upstream sends
  // nothing for as long. Zero: 300 s; negative: none.
  std::chrono::milliseconds RequestTimeout{0};
  // Process to watch; when it is gone the server shuts down. Zero or less: none.
  int ParentPID = 0;
  // Lets the server listen on addresses that are not loopback.
  bool AllowNonLoopback = false;
  // Filters corrupted tool-call text out of Claude message streams.
  bool GuardClaudeToolCorruption = false;
  // Wraps the proxy handler (never the two sanitizer routes).
  base::revproxy::Middleware Middleware;
  // The configuration folder whose install key makes the placeholders;
  // absent: a key of this process's own.
  std::optional<std::filesystem::path> ConfigDir;
};

// The sanitizer's refusal of a listen address that is not provably loopback.
base::Error requireLoopback(std::string_view listen);

// One GET of "/__sanitizer/health" on the address over plain HTTP (never
// through a proxy) within `limit`: healthy on status 200 with "ok" in the
// first 16 bytes of the body, trimmed of white space.
bool probeHealth(const std::string& address, std::chrono::milliseconds limit);

// The counters the status document reports.
struct StatsSnapshot {
  std::int64_t requests = 0;
  std::int64_t sanitised = 0;
  std::int64_t bytesIn = 0;
  std::int64_t bytesOut = 0;
};

class Server : public std::enable_shared_from_this<Server> {
 public:
  // Applies the defaults and checks the configuration: "parse upstream %q:
  // %w", "upstream must be http or https, got %q", a plain-http upstream on
  // a host that is not loopback, and the loopback refusals. Opens no socket.
  static base::Result<std::shared_ptr<Server>> New(Config cfg);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the listen address and starts answering; returns the address the
  // system reports ("127.0.0.1:8888"). A configured port 0 is replaced by
  // the chosen one in the status document.
  base::Result<std::string> Listen();
  // Serves until `ctx` ends or the watched parent is gone, then stops
  // accepting, lets running requests finish for up to 5 s and empties the
  // mapping. A server serves once.
  base::Error Serve(const base::Context& ctx);

  // The router: the two sanitizer routes, then the (wrapped) proxy handler.
  // For serving on a listener of one's own.
  base::server::Handler handler();

  const Config& config() const { return cfg_; }
  Mapping& mapping() { return *mapping_; }
  StatsSnapshot stats() const;
  // The status document's body.
  std::string statusJSON() const;

  struct Exchange;

 private:
  explicit Server(Config cfg);
  void route(base::server::Request& req, base::server::ResponseWriter& w);
  void handleProxy(base::server::Request& req, base::server::ResponseWriter& w);
  // How the forwarder sends a request upstream and treats its answer.
  base::revproxy::Config forwarding();
  void log(std::string_view line) const;
  void logUnscanned(const base::server::Request& req, const std::vector<Unscanned>& skipped) const;
  bool detecting() const { return cfg_.Detectors && !cfg_.Detectors->empty(); }
  HoldLimits holdLimits() const;

  Config cfg_;
  std::string listenText_;
  std::unique_ptr<Mapping> mapping_;
  std::string upstreamHost_;
  base::server::Handler proxyHandler_;
  // The one forwarder of every proxied request, and the core serving it.
  std::shared_ptr<base::revproxy::ReverseProxy> proxy_;
  base::server::Handler forward_;
  std::unique_ptr<base::revproxy::LoopbackProxy> http_;
  // Request bodies and answers held for restoring are charged here: the
  // budget every proxy of the process shares.
  std::shared_ptr<base::server::BodyBudget> budget_ = base::revproxy::processBodyBudget();
  std::atomic<bool> served_{false};

  std::atomic<std::int64_t> requests_{0}, sanitised_{0}, bytesIn_{0}, bytesOut_{0};
  mutable std::shared_mutex startedAtMu_;
  std::chrono::steady_clock::time_point startedAt_;

  struct Timers;
  std::unique_ptr<Timers> timers_;
};

}  // namespace tollvane::sanitizer
