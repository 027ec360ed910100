/*
 * Answers each TLS connection with one scripted reply and then closes it. The test fills routes_
 * through route(), and serve(), called by the listener for each connection, looks the path up
 * there and records the request for count() and lastHeader(). These maps are shared between
 * threads and touched only under mu_; stopping_ is atomic because a stalled serve() polls it
 * without the lock.
 */
#include "tests/support/scripted_https_host.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "base/http.h"

namespace tollvane::testsupport {

namespace {

// SSL_write() may take part of the data, so this goes on until nothing is left or the connection
// fails.
bool writeAll(SSL* ssl, std::string_view data) {
  while (!data.empty()) {
    int n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

ScriptedHTTPSHost::ScriptedHTTPSHost(const TestPKI& pki)
    : listener_(std::make_unique<TLSListener>(pki, [this](SSL* ssl, int) { serve(ssl); })) {}

ScriptedHTTPSHost::~ScriptedHTTPSHost() {
  // Set before the listener goes, because a stalled serve() leaves its loop only on this flag.
  stopping_ = true;
  listener_.reset();
}

std::string ScriptedHTTPSHost::url() const { return "https://127.0.0.1:" + std::to_string(listener_->port()); }

void ScriptedHTTPSHost::route(const std::string& path, ScriptedReply reply) {
  std::lock_guard<std::mutex> lock(mu_);
  routes_[path] = std::move(reply);
}

int ScriptedHTTPSHost::count(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

std::string ScriptedHTTPSHost::lastHeader(const std::string& path, const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = lastHeads_.find(path);
  if (it == lastHeads_.end()) return "";
  // Lowering changes ASCII letters one for one, so a position found in this copy also holds in the
  // original, from which the value is taken with its case kept.
  const std::string head = lower(it->second);
  // The line break before and the colon after make the whole name match: "id" finds neither
  // "x-id:" nor "id-2:". The request line's own line break serves the first header.
  const std::string key = "\r\n" + lower(name) + ":";
  auto at = head.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  auto end = it->second.find("\r\n", at);
  std::string v = it->second.substr(at, end - at);
  while (!v.empty() && v.front() == ' ') v.erase(v.begin());
  return v;
}

void ScriptedHTTPSHost::serve(SSL* ssl) {
  // A client that stops reading (a cap reached) must not end the test
  // process with SIGPIPE: the writes of this connection's thread fail instead.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  if (SSL_accept(ssl) != 1) return;
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
    // Bounds what a client that never ends its head can make the host store.
    if (head.size() > 65536) return;
  }
  // "GET /path?query HTTP/1.1"
  const auto sp1 = head.find(' ');
  const auto sp2 = head.find(' ', sp1 + 1);
  std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
  // "/pkg?v=2" is looked up and counted as "/pkg".
  if (auto q = path.find('?'); q != std::string::npos) path.resize(q);

  ScriptedReply reply;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Counted before any byte of the answer goes out, so a client that has its reply is already in
    // count().
    ++counts_[path];
    // The 2 keeps the last header's line break, so lastHeader() finds an end for that value as
    // well.
    lastHeads_[path] = head.substr(0, head.find("\r\n\r\n") + 2);
    auto it = routes_.find(path);
    // A copy, so the slow writes below run without the lock and a route() call meanwhile does not
    // change this answer.
    if (it != routes_.end()) reply = it->second;
    else reply = ScriptedReply::Text("not found", 404);
  }

  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
  bool hasLength = false;
  for (const auto& [k, v] : reply.headers) {
    hasLength |= base::http::headerNameEqual(k, "Content-Length");
    out += k + ": " + v + "\r\n";
  }
  // The full body's size, even when cutAfter sends less: "hello" cut after 3 declares 5 bytes and
  // sends "hel".
  if (!hasLength && !reply.closeDelimited) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (!writeAll(ssl, out)) return;
  if (reply.stall) {
    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return;
  }
  std::string_view body = reply.body;
  if (reply.cutAfter < body.size()) body = body.substr(0, reply.cutAfter);
  if (!writeAll(ssl, body)) return;
  // A cut body ends without TLS's closing alert, so the client sees a connection broken off rather
  // than a proper end.
  if (reply.cutAfter == std::string::npos) SSL_shutdown(ssl);
}

}  // namespace tollvane::testsupport
