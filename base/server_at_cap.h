// Part of base/server: the connections a server answers itself while it is
// at its connection cap, instead of leaving them in the listen queue.
#pragma once

#include <utility>  // before Boost.Asio, whose coroutine header needs it

#include <boost/asio.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <type_traits>

#include "base/server.h"

namespace tollvane::base::server {

// The request a parsed head (and body) makes; the body is taken over.
template <class Body>
Request requestFrom(boost::beast::http::request<Body>& msg, const std::string& remote, bool tls) {
  Request req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  const auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) req.query = req.target.substr(q + 1);
  for (const auto& f : msg) req.headers.add(std::string(f.name_string()), std::string(f.value()));
  if constexpr (std::is_same_v<typename Body::value_type, std::string>) req.body = std::move(msg.body());
  req.remoteAddr = remote;
  req.tls = tls;
  req.version = static_cast<int>(msg.version());
  return req;
}

// The plain-text answer a server at its cap gives: "503" and this text.
inline constexpr std::string_view kAtCapText = "server busy: too many connections\n";

// Answers connections that arrive while the server is at its cap, on the
// server's own I/O thread, without a thread of their own: each gets 503 with
// a short text at once and is closed. With `servedAtCap`, a connection first
// has a moment to send its request's head: one the predicate accepts, without
// a body, is answered by the handler there (it must be quick: a health
// check, a status page). At most `capacity` connections wait for their heads;
// any more get the 503 without it. Every call is made on the I/O thread.
class AtCapLane {
 public:
  AtCapLane(const Options& options, const Handler& handler, std::size_t capacity)
      : options_(options), handler_(handler), capacity_(capacity) {}
  AtCapLane(const AtCapLane&) = delete;
  AtCapLane& operator=(const AtCapLane&) = delete;

  void take(boost::asio::ip::tcp::socket sock);
  // Closes every connection still waiting for its head (the server stops).
  void closeAll();

 private:
  struct Waiting;

  const Options& options_;
  const Handler& handler_;
  const std::size_t capacity_;
  std::list<std::shared_ptr<Waiting>> waiting_;
};

}  // namespace tollvane::base::server
