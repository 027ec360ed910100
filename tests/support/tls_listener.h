// A TLS server on a free loopback port for tests that need the server side
// byte by byte (how records are cut and sent, when the connection ends): the
// test's function gets each accepted connection with an SSL object over it.
#pragma once

#include <openssl/ssl.h>

#include <functional>
#include <thread>
#include <vector>

#include "tests/support/tls_certs.h"

namespace tollvane::testsupport {

class TLSListener {
 public:
  // Runs in a thread of its own per connection; the handshake is the
  // function's to make (SSL_accept). The SSL object and the socket are freed
  // once it returns.
  using Serve = std::function<void(SSL* ssl, int fd)>;
  // Serves with the PKI's leaf chain and key.
  TLSListener(const TestPKI& pki, Serve serve);
  // Stops accepting and waits for every connection's function.
  ~TLSListener();
  TLSListener(const TLSListener&) = delete;
  TLSListener& operator=(const TLSListener&) = delete;
  int port() const { return port_; }

 private:
  Serve serve_;
  SSL_CTX* ctx_ = nullptr;
  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace tollvane::testsupport
