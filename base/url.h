// URLs read and written with the rules of Go's net/url, so that addresses,
// redirect targets and query strings come out as the service's other clients
// write them: percent-escapes checked, the escaping of each part kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tollvane::base {

// Query parameters in the order they were given; one key may repeat.
class QueryValues {
 public:
  void add(std::string key, std::string value);
  // Replaces every value of the key with this one.
  void set(const std::string& key, std::string value);
  void remove(std::string_view key);
  // The first value of the key; "" when it is absent.
  std::string get(std::string_view key) const;
  bool has(std::string_view key) const;
  std::vector<std::string> all(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }
  bool empty() const { return pairs_.empty(); }
  // "a=1&b=x+y", keys sorted (values of one key keep their order), each part
  // escaped with queryEscape.
  std::string encode() const;

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// scheme:[//[user[:password]@]host[:port]][/path][?query][#fragment]
struct URL {
  std::string scheme;        // lower-cased
  std::string opaque;        // the rest of a URL without "//" or "/", as in "mailto:a@b.example"
  std::string user;          // decoded
  std::string password;      // decoded
  bool hasUser = false;      // "user@" given
  bool hasPassword = false;  // "user:password@" given
  std::string host;          // host and port as written: "example.com:8080", "[::1]:80"
  std::string path;          // decoded
  std::string rawPath;       // the path as written, kept only when it differs from escaping `path`
  bool omitHost = false;     // "file:/x": a scheme and an absolute path but no "//"
  bool forceQuery = false;   // a "?" with nothing after it
  std::string rawQuery;      // still escaped, without "?"
  std::string fragment;      // decoded, without "#"
  std::string rawFragment;   // as written, kept only when it differs from escaping `fragment`

  // The host without port and brackets ("::1"), and the port ("" when absent).
  std::string hostname() const;
  std::string port() const;
  bool isAbs() const { return !scheme.empty(); }
  std::string escapedPath() const;
  std::string escapedFragment() const;
  // Path and query as sent in an HTTP request line ("/" for an empty path).
  std::string requestURI() const;
  // The parameters of rawQuery; malformed pairs are left out.
  QueryValues query() const;
  // The URL written back.
  std::string string() const;
  // string() with the password replaced by "xxxxx", for messages and logs.
  std::string redacted() const;
};

// Errors read like `parse "http://[::1": missing ']' in host`.
Result<URL> parseURL(std::string_view rawURL);

// Letters, digits and "-_.~" kept, a blank as "+", every other byte as %XX.
std::string queryEscape(std::string_view s);
// The reverse of queryEscape ("+" is a blank); a bad escape gives
// `invalid URL escape "%zz"`.
Result<std::string> queryUnescape(std::string_view s);
// One path segment: like queryEscape, but a blank is %20, and ":@&=+$" stay.
std::string pathEscape(std::string_view s);
// The reverse of pathEscape ("+" stays "+").
Result<std::string> pathUnescape(std::string_view s);
// Percent-escapes decoded as browsers read them: a "%" without two hex
// digits after it stands for itself, and "+" stays "+". At most `limit`
// bytes are written; with `readTo`, it gets how much of `s` was read.
std::string percentDecodeLenient(std::string_view s, std::size_t limit = std::string_view::npos,
                                 std::size_t* readTo = nullptr);

// "a=1&b=2" into its pairs. The first malformed pair gives an error
// (a ";" separator: "invalid semicolon separator in query").
Result<QueryValues> parseQuery(std::string_view rawQuery);
// The pairs of rawQuery that parse, as a server sees a request's query or
// form body: malformed pairs are left out.
QueryValues parseQueryLenient(std::string_view rawQuery);

// Whether a host name (without port or brackets, as URL::hostname() gives it)
// names this machine: "localhost" in any case, an IPv4 address in 127.0.0.0/8
// or the IPv6 loopback address. A name that merely starts with "127." is not.
bool isLoopbackHost(std::string_view hostname);

// A network address "host:port" in its two parts: the host may be an IPv6
// literal in brackets (given without them) and the port is what follows the
// colon, possibly empty. nullopt when the text is not such a pair: no colon,
// a colon in an unbracketed host, or text around the brackets.
struct HostPort {
  std::string_view host;
  std::string_view port;
};
std::optional<HostPort> splitHostPort(std::string_view address);

}  // namespace tollvane::base
