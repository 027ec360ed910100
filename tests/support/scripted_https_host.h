// An HTTPS host on a free loopback port whose answers a test scripts byte by
// byte: any status and headers (a declared length that the body does not
// keep), a body cut short, or a stall after the head. Requests are counted
// per path.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/tls_certs.h"
#include "tests/support/tls_listener.h"

namespace tollvane::testsupport {

struct ScriptedReply {
  int status = 200;
  // Sent as given; a "Content-Length" of the body's size is added unless the
  // list names one itself.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // No length at all: the body ends where the connection closes.
  bool closeDelimited = false;
  // Sends only the first bytes of the body, then closes the connection.
  std::size_t cutAfter = std::string::npos;
  // Sends the head and then nothing until the host stops.
  bool stall = false;

  static ScriptedReply Text(std::string body, int status = 200) {
    ScriptedReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
};

class ScriptedHTTPSHost {
 public:
  explicit ScriptedHTTPSHost(const TestPKI& pki);
  ~ScriptedHTTPSHost();
  ScriptedHTTPSHost(const ScriptedHTTPSHost&) = delete;
  ScriptedHTTPSHost& operator=(const ScriptedHTTPSHost&) = delete;

  // "https://127.0.0.1:<port>"
  std::string url() const;
  // The reply for a path (the query is not part of the match); unknown paths
  // get 404.
  void route(const std::string& path, ScriptedReply reply);
  // How many requests asked for the path.
  int count(const std::string& path) const;
  // The value of a request header in the last request for the path.
  std::string lastHeader(const std::string& path, const std::string& name) const;

 private:
  void serve(SSL* ssl);

  mutable std::mutex mu_;
  std::map<std::string, ScriptedReply> routes_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::string> lastHeads_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<TLSListener> listener_;  // last: stops before the rest goes
};

}  // namespace tollvane::testsupport
