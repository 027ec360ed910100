// A fast loopback upstream for the proxy benchmarks' large answers. It prints
// its URL on the first line of standard output and serves until standard
// input closes. Every answer is written from a body built once, without a
// copy per request, so that the upstream costs as little as it can beside
// what is measured.
//
//   GET or POST /v1/stream?bytes=N
//       an Anthropic-style event stream of about N bytes of text deltas (one
//       in ten holds a "<", as code does; one in fifteen a "\u" escape), sent
//       chunked in writes of 64 KiB; no placeholder in it.
//   POST /v1/chat/completions?mib=N
//       a chat completion of about N MiB: compact JSON with sorted keys (as
//       the sanitizer writes it again), its message text quoting the first
//       placeholder of the request body every 64 KiB (a filler of the same
//       length when the request holds none), with a Content-Length and the
//       number of quotes in X-Quotes.
//   anything else: 200 {"ok":true}
#include <unistd.h>

#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "base/server.h"

namespace {

using namespace tollvane::base;

constexpr std::string_view kPrefix = "<<__TOLLVANE_SECRET_";
constexpr std::size_t kPlaceholderLength = 56;
constexpr std::size_t kWrite = 64 * 1024;

std::size_t queryNumber(const std::string& query, const std::string& key, std::size_t fallback) {
  const std::string want = key + "=";
  for (std::size_t at = 0; at < query.size();) {
    const std::size_t amp = std::min(query.find('&', at), query.size());
    if (query.compare(at, want.size(), want) == 0) return std::stoul(query.substr(at + want.size(), amp - at));
    at = amp + 1;
  }
  return fallback;
}

std::string delta(std::size_t i) {
  static const char* const words[] = {"The ", "function ", "returns ", "early ", "when ",
                                      "the ", "path ",     "is ",      "empty. "};
  std::string text = std::string(words[i % 9]) + words[(i + 3) % 9];
  if (i % 10 == 4) text += "if (a < b) ";
  if (i % 15 == 7) text += "caf\\u00e9 ";
  return "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":"
         "\"text_delta\",\"text\":\"" +
         text + "\"}}\n\n";
}

std::string stream(std::size_t size) {
  std::string s = "event: message_start\ndata: {\"type\":\"message_start\"}\n\n";
  for (std::size_t i = 0; s.size() < size; ++i) s += delta(i);
  s += "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n";
  s += "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
  return s;
}

// A completion of about `mib` MiB whose text holds a placeholder-sized slot
// every 64 KiB; `slots` gets their offsets.
std::string completion(std::size_t mib, std::vector<std::size_t>& slots) {
  const std::string head = R"({"choices":[{"finish_reason":"stop","index":0,"message":{"content":")";
  const std::string tail = R"(","role":"assistant"}}],"id":"chatcmpl-bench","model":"m","object":"chat.completion"})";
  const std::string line = "please review this function and tell me what it does, line by line. ";
  std::string s = head;
  const std::size_t size = mib << 20;
  for (std::size_t next = s.size(); s.size() + tail.size() < size;) {
    if (s.size() >= next) {
      slots.push_back(s.size());
      s.append(kPlaceholderLength, 'x');
      next += kWrite;
    }
    s += line;
  }
  s += tail;
  return s;
}

class Bodies {
 public:
  const std::string& streamOf(std::size_t bytes) {
    std::lock_guard lock(mu_);
    auto& s = streams_[bytes];
    if (s.empty()) s = stream(bytes);
    return s;
  }
  const std::pair<std::string, std::vector<std::size_t>>& completionOf(std::size_t mib) {
    std::lock_guard lock(mu_);
    auto& c = completions_[mib];
    if (c.first.empty()) c.first = completion(mib, c.second);
    return c;
  }

 private:
  std::mutex mu_;
  std::map<std::size_t, std::string> streams_;
  std::map<std::size_t, std::pair<std::string, std::vector<std::size_t>>> completions_;
};

void serve(Bodies& bodies, server::Request& r, server::ResponseWriter& w) {
  if (r.path == "/v1/stream") {
    const std::string& body = bodies.streamOf(queryNumber(r.query, "bytes", 10'000'000));
    w.headers().set("Content-Type", "text/event-stream");
    for (std::size_t at = 0; at < body.size(); at += kWrite) {
      if (w.write(std::string_view(body).substr(at, kWrite))) return;
    }
    return;
  }
  if (r.path == "/v1/chat/completions" && r.method == "POST") {
    const auto& [body, slots] = bodies.completionOf(queryNumber(r.query, "mib", 60));
    std::string quoted(kPlaceholderLength, 'x');
    if (const std::size_t at = r.body.find(kPrefix);
        at != std::string::npos && r.body.size() - at >= kPlaceholderLength) {
      quoted = r.body.substr(at, kPlaceholderLength);
    }
    w.headers().set("Content-Type", "application/json");
    w.headers().set("Content-Length", std::to_string(body.size()));
    w.headers().set("X-Quotes", std::to_string(slots.size()));
    std::size_t from = 0;
    for (std::size_t slot : slots) {
      if (w.write(std::string_view(body).substr(from, slot - from)) || w.write(quoted)) return;
      from = slot + kPlaceholderLength;
    }
    (void)w.write(std::string_view(body).substr(from));
    return;
  }
  w.headers().set("Content-Type", "application/json");
  (void)w.write(R"({"ok":true})");
}

}  // namespace

int main() {
  Bodies bodies;
  auto srv = server::Server::listen({}, [&](server::Request& r, server::ResponseWriter& w) { serve(bodies, r, w); });
  if (!srv) {
    std::cerr << srv.error().message() << "\n";
    return 1;
  }
  std::cout << (*srv)->url() << std::endl;
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  return 0;
}
