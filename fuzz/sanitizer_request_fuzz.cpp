// The sanitizer's whole request path: a request head read the way the
// loopback server reads one (method, target, header lines), a body, and the
// sanitizer's handler forwarding it to a relay on loopback. Nothing may
// crash, and what reaches the relay must hold no secret where the relay's
// protocol would have it scanned: no content coding left on it, and, at a
// protocol path, a body that decodes and whose scanned strings are clean.
//
// Input: a request head up to its blank line, then the body. In the body the
// bytes 0x01 to 0x04 stand for whole secrets (an AWS key id, an OpenAI key,
// a card number, an Anthropic key). The body is then encoded with each
// coding of its Content-Encoding lines that the harness knows (gzip,
// deflate), in order, so that a coding list is really applied; Content-Length
// and the framing headers are the harness's business.
#include <zlib.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/server.h"
#include "base/strings.h"
#include "base/url.h"
#include "fuzz/sanitizer_fuzz.h"
#include "sdk/sanitizer/detector.h"
#include "sdk/sanitizer/json_value.h"
#include "sdk/sanitizer/protocol.h"
#include "sdk/sanitizer/server.h"

namespace {

namespace bhttp = boost::beast::http;
namespace s = tollvane::sanitizer;
namespace server = tollvane::base::server;

using sanitizer_fuzz::check;
using sanitizer_fuzz::detectors;

struct Seen {
  std::string path;
  tollvane::base::http::Headers headers;
  std::string body;
};

// The relay: records what reaches it and answers a small JSON document.
struct Relay {
  std::mutex mu;
  std::vector<Seen> seen;
  std::unique_ptr<server::Server> srv;

  Relay() {
    auto made = server::Server::listen({}, [this](server::Request& req, server::ResponseWriter& w) {
      {
        std::lock_guard lock(mu);
        seen.push_back({req.path, req.headers, req.body});
      }
      w.headers().set("Content-Type", "application/json");
      (void)w.writeHeader(200);
      (void)w.write(R"({"ok":true})");
    });
    check(made.ok());
    srv = std::move(*made);
  }
  std::vector<Seen> take() {
    std::lock_guard lock(mu);
    return std::exchange(seen, {});
  }
};

Relay& relay() {
  static Relay* r = new Relay();
  return *r;
}

std::shared_ptr<s::Server>& sanitizer() {
  static std::shared_ptr<s::Server> srv = [] {
    auto made = s::Server::New(s::Config{.Listen = "127.0.0.1:0",
                                         .UpstreamBase = relay().srv->url(),
                                         .Detectors = detectors(),
                                         .Logger = [](std::string_view) {}});
    check(made.ok());
    return *made;
  }();
  return srv;
}

// Keeps the reply in memory.
class Reply final : public server::ResponseWriter {
 public:
  tollvane::base::http::Headers& headers() override { return headers_; }
  tollvane::base::Error writeHeader(int status) override {
    if (!status_) status_ = status;
    return {};
  }
  tollvane::base::Error write(std::string_view data) override {
    if (!status_) status_ = 200;
    body_.append(data);
    return {};
  }
  server::Conn& hijack() override { std::abort(); }
  bool headerWritten() const override { return status_ != 0; }
  void abort() override {}

 private:
  tollvane::base::http::Headers headers_;
  int status_ = 0;
  std::string body_;
};

// gzip (windowBits 16+15) or zlib (15) of the text.
std::string compress(const std::string& text, int windowBits) {
  z_stream z{};
  check(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  check(deflate(&z, Z_FINISH) == Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// The body with the codings of every Content-Encoding line applied in order.
std::string encodeAsDeclared(std::string body, const tollvane::base::http::Headers& headers) {
  for (const std::string& line : headers.values("Content-Encoding")) {
    for (std::size_t start = 0; start <= line.size();) {
      const std::size_t comma = std::min(line.find(',', start), line.size());
      const std::string c = tollvane::base::toLowerASCII(
          tollvane::base::trimSpaceASCII(std::string_view(line).substr(start, comma - start)));
      if (c == "gzip" || c == "x-gzip") body = compress(body, 16 + MAX_WBITS);
      if (c == "deflate") body = compress(body, MAX_WBITS);
      start = comma + 1;
    }
  }
  return body;
}

// What the relay received, read as the relay reads it.
void checkForwarded(const Seen& seen) {
  check(!seen.headers.has("Content-Encoding"));
  if (seen.body.empty()) return;
  // A relay routes by the decoded path; the sanitizer refuses what does not
  // decode.
  auto path = tollvane::base::pathUnescape(seen.path);
  check(path.ok());
  const s::Protocol* protocol = s::pickProtocol(*path);
  if (!protocol) return;
  // Nothing but one JSON value goes on at a protocol's path (a UTF-8
  // byte-order mark and white space around it aside): a body the walk cannot
  // read is refused.
  std::string_view body = seen.body;
  if (body.starts_with(s::kUTF8BOM)) body.remove_prefix(s::kUTF8BOM.size());
  const std::size_t first = body.find_first_not_of(" \t\n\v\f\r");
  check(first != std::string::npos && (body[first] == '{' || body[first] == '['));
  auto decoded = s::decodeFirstJSON(body, first);
  check(decoded.ok());
  check(body.find_first_not_of(" \t\n\r", decoded->end) == std::string::npos);
  sanitizer_fuzz::checkScannedStringsClean(decoded->value, protocol);
}

// Framing is the loopback server's, and waiting is not what is tested.
bool isFraming(std::string_view name) {
  for (std::string_view framing : {"Content-Length", "Transfer-Encoding", "Expect", "Host", "Connection", "Upgrade"})
    if (tollvane::base::http::headerNameEqual(name, framing)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The install key is made in a folder of the run's own, never the user's.
  char dir[] = "/tmp/sanitizer-request-fuzz.XXXXXX";
  check(::mkdtemp(dir) != nullptr);
  ::setenv("HOME", dir, 1);
  ::setenv("XDG_CONFIG_HOME", (std::string(dir) + "/config").c_str(), 1);
  (void)sanitizer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string_view::npos || headEnd > 16 * 1024) return 0;
  bhttp::request_parser<bhttp::empty_body> parser;
  parser.header_limit(16 * 1024);
  parser.skip(true);  // the body is the rest of the input, read below
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(raw.data(), headEnd + 4), ec);
  if (ec || !parser.is_header_done()) return 0;

  const auto& msg = parser.get();
  server::Request req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  if (req.method == "CONNECT" || !req.target.starts_with('/')) return 0;
  const auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) req.query = req.target.substr(q + 1);
  for (const auto& f : msg) {
    const std::string name(f.name_string());
    if (!isFraming(name)) req.headers.add(name, std::string(f.value()));
  }
  req.body = encodeAsDeclared(sanitizer_fuzz::expandSecrets(raw.substr(headEnd + 4)), req.headers);
  req.remoteAddr = "127.0.0.1:1";

  (void)relay().take();
  Reply reply;
  sanitizer()->handler()(req, reply);
  for (const Seen& seen : relay().take()) checkForwarded(seen);
  return 0;
}
