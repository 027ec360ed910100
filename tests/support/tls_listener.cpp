/*
 * Opens a TLS server on a loopback port and hands each accepted connection to the test's function
 * in a thread of its own. One acceptor thread fills workers_, and the destructor joins that thread
 * before it reads the list, so the list needs no lock. The destructor also waits for each
 * connection's function, so a function that does not return blocks it.
 */
#include "tests/support/tls_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tollvane::testsupport {

TLSListener::TLSListener(const TestPKI& pki, Serve serve) : serve_(std::move(serve)) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_chain_file(ctx_, pki.chainCert.c_str());
  SSL_CTX_use_PrivateKey_file(ctx_, pki.leafKey.c_str(), SSL_FILETYPE_PEM);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at zero, so the kernel picks a free one and getsockname reads it back.
  socklen_t len = sizeof addr;
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listenFd_, 8);
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] {
    for (int fd; (fd = ::accept(listenFd_, nullptr, nullptr)) >= 0;) {
      workers_.emplace_back([this, fd] {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        serve_(ssl, fd);
        SSL_free(ssl);
        ::close(fd);
      });
    }
  });
}

TLSListener::~TLSListener() {
  ::shutdown(listenFd_, SHUT_RDWR);
  // The shutdown makes accept fail, which ends the loop. The socket is closed after the join, so
  // accept cannot run on a descriptor number that has been reused.
  acceptor_.join();
  ::close(listenFd_);
  for (auto& w : workers_) w.join();
  SSL_CTX_free(ctx_);
}

}  // namespace tollvane::testsupport
