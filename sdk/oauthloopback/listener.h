// The redirect target of vendor sign-ins that end in the user's browser: a
// small HTTP server on 127.0.0.1 with a free port. It accepts the first
// callback, hands its query values to the waiting command and answers the
// browser with a short page. The command itself compares the state and
// completes the flow; the listener only chooses its answer page.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "base/server.h"

namespace tollvane::oauthloopback {

// One callback's query values (the first value of each key; "" when absent).
struct Result {
  std::string Code;       // code
  std::string State;      // state
  std::string Error;      // error
  std::string ErrorDesc;  // error_description
  bool operator==(const Result&) const = default;
};

// How long a browser gets to deliver a callback request's head, and then its
// body, before its connection is cut.
struct ReadLimits {
  std::chrono::milliseconds head{10000};
  std::chrono::milliseconds body{10000};
};

class Listener {
 public:
  // Listens on 127.0.0.1 with a port the system picks ("listen loopback: …").
  static base::Result<std::unique_ptr<Listener>> Listen(ReadLimits limits = {});
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // "http://127.0.0.1:<port>/callback": the redirect URI for the flow.
  std::string URL() const;
  std::uint16_t Port() const { return port_; }
  // The first callback's values, or an empty Result and the context's error.
  // Does not close the listener.
  base::Result<Result> Wait(const base::Context& ctx);
  // Stops the server, letting a request in flight finish for up to 2 s. A
  // second call does nothing.
  base::Error Close();

 private:
  Listener() = default;
  void handleCallback(base::server::Request& req, base::server::ResponseWriter& w);

  std::unique_ptr<base::server::Server> server_;
  std::uint16_t port_ = 0;
  std::string addr_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<Result> result_;  // the queue of one
  bool closed_ = false;
  bool delivered_ = false;
};

// The failure page for a callback with an error or without a code.
std::string errorHTML(const Result& r);
// & < > " ' written as entities; bytes that are not UTF-8 become U+FFFD.
std::string htmlEscape(std::string_view s);

}  // namespace tollvane::oauthloopback
