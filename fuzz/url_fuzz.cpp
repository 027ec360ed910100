// The URL parser and the escaping helpers on arbitrary bytes: parsing and
// every accessor of a parsed URL must not crash, a URL written back and read
// again must write back the same, and escaping must undo exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/url.h"

namespace {

namespace b = tollvane::base;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto u = b::parseURL(text); u.ok()) {
    (void)u->hostname();
    (void)u->port();
    (void)u->escapedPath();
    (void)u->escapedFragment();
    (void)u->requestURI();
    (void)u->query().encode();
    (void)u->redacted();
    // A written URL need not parse again: as in Go, a zone with raw non-ASCII
    // bytes is written escaped, and escapes of such bytes are refused in a
    // zone. What does parse again writes back the same.
    const std::string written = u->string();
    if (auto again = b::parseURL(written); again.ok()) check(again->string() == written);
  }

  auto query = b::queryUnescape(b::queryEscape(text));
  check(query.ok() && *query == text);
  auto path = b::pathUnescape(b::pathEscape(text));
  check(path.ok() && *path == text);
  (void)b::queryUnescape(text);
  (void)b::pathUnescape(text);
  if (auto q = b::parseQuery(text); q.ok()) {
    // What parses strictly, the lenient reading sees the same way.
    check(b::parseQueryLenient(text).pairs() == q->pairs());
    auto encoded = b::parseQuery(q->encode());
    check(encoded.ok());
  }
  (void)b::parseQueryLenient(text);
  (void)b::isLoopbackHost(text);
  return 0;
}
