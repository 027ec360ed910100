// The connector's view of a CONNECT: arbitrary bytes are read as an HTTP
// request head the way the loopback server reads one, then the destination
// is taken from its target (or Host header) and matched against the route
// registry. Nothing may crash, and an accepted destination must be a host
// without brackets and a dial address that keeps the host apart from the
// port.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/server.h"
#include "base/slash_path.h"
#include "sdk/connector/connector.h"
#include "sdk/connector/registry.h"

namespace {

namespace bhttp = boost::beast::http;
namespace c = tollvane::connector;

void check(bool ok) {
  if (!ok) std::abort();
}

const c::Registry& registry() {
  static const c::Registry r = *c::Registry::New(c::DefaultTargets());
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  bhttp::request_parser<bhttp::string_body> parser;
  parser.header_limit(64 * 1024);
  parser.body_limit(64 * 1024);
  parser.eager(true);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(raw.data(), raw.size()), ec);
  if (ec || !parser.is_header_done()) return 0;

  const auto& msg = parser.get();
  tollvane::base::server::Request req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  for (const auto& f : msg) req.headers.add(std::string(f.name_string()), std::string(f.value()));

  auto dest = c::connectDestination(req);
  if (!dest) return 0;
  check(dest->host.find_first_of("[]") == std::string::npos);
  // The dial address is the host, bracketed when it holds colons, then ":"
  // and the port: the host part never runs into the port.
  const std::string_view dial = dest->dialAddress;
  if (dial.starts_with('[')) {
    const auto close = dial.find(']');
    check(close != std::string_view::npos && close + 1 < dial.size() && dial[close + 1] == ':');
    check(dial.substr(1, close - 1).find_first_of("[]") == std::string_view::npos);
  } else {
    const auto colon = dial.find(':');
    check(colon != std::string_view::npos && dial.substr(0, colon).find_first_of("[]") == std::string_view::npos);
  }
  if (registry().InterceptsHost(dest->host)) {
    (void)registry().Decide(dest->host, req.method, tollvane::base::cleanPath(req.target));
  }
  return 0;
}
