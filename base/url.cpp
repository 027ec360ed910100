#include "base/url.h"

#include <algorithm>

#include "base/gofmt.h"
#include "base/platform/socket_owner.h"
#include "base/slash_path.h"
#include "base/strings.h"

namespace tollvane::base {

namespace {

// Which part of a URL a text is escaped for; each part keeps a different set
// of characters as they are.
enum class Part { Path, PathSegment, Host, Zone, UserPassword, QueryComponent, Fragment };

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// RFC 3986's sub-delimiters and ":", which the host and an already escaped
// text may both hold as they are.
bool subDelimOrColon(unsigned char c) {
  return std::string_view("!$&'()*+,;=:").find(static_cast<char>(c)) != std::string_view::npos;
}

bool shouldEscape(unsigned char c, Part part) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  if ((part == Part::Host || part == Part::Zone) &&
      (subDelimOrColon(c) || c == '[' || c == ']' || c == '<' || c == '>' || c == '"')) {
    return false;
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~': return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      switch (part) {
        case Part::Path: return c == '?';
        case Part::PathSegment: return c == '/' || c == ';' || c == ',' || c == '?';
        case Part::UserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case Part::QueryComponent: return true;
        case Part::Fragment: return false;
        default: break;
      }
      break;
    default: break;
  }
  if (part == Part::Fragment && (c == '!' || c == '(' || c == ')' || c == '*')) return false;
  return true;
}

std::string escape(std::string_view s, Part part) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (!shouldEscape(c, part)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && part == Part::QueryComponent) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

Result<std::string> unescape(std::string_view s, Part part) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
        return Error::New("invalid URL escape " + quote(s.substr(i, 3)));
      }
      const std::string_view esc = s.substr(i, 3);
      // In a host only non-ASCII bytes may be escaped (and "%25" before a zone).
      if (part == Part::Host && unhex(s[i + 1]) < 8 && esc != "%25") {
        return Error::New("invalid URL escape " + quote(esc));
      }
      if (part == Part::Zone) {
        const auto v = static_cast<unsigned char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
        if (esc != "%25" && v != ' ' && shouldEscape(v, Part::Host)) {
          return Error::New("invalid URL escape " + quote(esc));
        }
      }
      i += 3;
    } else {
      if ((part == Part::Host || part == Part::Zone) && c < 0x80 && shouldEscape(c, part)) {
        return Error::New("invalid character " + quote(s.substr(i, 1)) + " in host name");
      }
      ++i;
    }
  }
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      out += static_cast<char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
      i += 2;
    } else if (s[i] == '+' && part == Part::QueryComponent) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// Whether s is written so that unescaping gives back the same text
// (sub-delimiters, ":" "@" "[" "]" and escapes allowed as they are).
bool validEncoded(std::string_view s, Part part) {
  for (unsigned char c : s) {
    if (subDelimOrColon(c) || c == '@' || c == '[' || c == ']' || c == '%') continue;
    if (shouldEscape(c, part)) return false;
  }
  return true;
}

// "" or ":" followed by digits.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool validUserinfo(std::string_view s) {
  static const std::string_view kAllowed = "-._:~!$&'()*+,;=%@";
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kAllowed.find(c) != std::string_view::npos;
  });
}

Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // An IP literal, maybe with a zone: "[fe80::1%25en0]:80".
    const std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Error::New("missing ']' in host");
    const std::string_view colonPort = host.substr(close + 1);
    if (!validOptionalPort(colonPort)) return Error::New("invalid port " + quote(colonPort) + " after host");
    const std::size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto h1 = unescape(host.substr(0, zone), Part::Host);
      if (!h1.ok()) return h1.error();
      auto h2 = unescape(host.substr(zone, close - zone), Part::Zone);
      if (!h2.ok()) return h2.error();
      auto h3 = unescape(host.substr(close), Part::Host);
      if (!h3.ok()) return h3.error();
      return *h1 + *h2 + *h3;
    }
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view colonPort = host.substr(colon);
    if (!validOptionalPort(colonPort)) return Error::New("invalid port " + quote(colonPort) + " after host");
  }
  return unescape(host, Part::Host);
}

Error parseAuthority(std::string_view authority, URL& u) {
  const std::size_t at = authority.rfind('@');
  auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host.ok()) return host.error();
  u.host = *host;
  if (at == std::string_view::npos) return {};
  const std::string_view userinfo = authority.substr(0, at);
  if (!validUserinfo(userinfo)) return Error::New("net/url: invalid userinfo");
  u.hasUser = true;
  const std::size_t colon = userinfo.find(':');
  auto user = unescape(userinfo.substr(0, colon), Part::UserPassword);
  if (!user.ok()) return user.error();
  u.user = *user;
  if (colon != std::string_view::npos) {
    auto password = unescape(userinfo.substr(colon + 1), Part::UserPassword);
    if (!password.ok()) return password.error();
    u.password = *password;
    u.hasPassword = true;
  }
  return {};
}

Result<std::string> getScheme(std::string_view raw, std::string_view& rest) {
  rest = raw;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return std::string();
      continue;
    }
    if (c == ':') {
      if (i == 0) return Error::New("missing protocol scheme");
      rest = raw.substr(i + 1);
      return std::string(raw.substr(0, i));
    }
    return std::string();  // not a scheme character: no scheme
  }
  return std::string();
}

Error parseWithoutFragment(std::string_view raw, URL& u) {
  if (std::any_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return Error::New("net/url: invalid control character in URL");
  }
  if (raw == "*") {
    u.path = "*";
    return {};
  }
  std::string_view rest;
  auto scheme = getScheme(raw, rest);
  if (!scheme.ok()) return scheme.error();
  u.scheme = *scheme;
  std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });

  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.forceQuery = true;
    rest.remove_suffix(1);
  } else if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    u.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (rest.empty() || rest[0] != '/') {
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);  // a rootless path: "mailto:a@b.example"
      return {};
    }
    // "cache_object:foo/bar" must not pass as a relative path.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return Error::New("first path segment in URL cannot contain colon");
    }
  }

  if ((!u.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const std::size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (Error err = parseAuthority(authority, u)) return err;
  } else if (!u.scheme.empty() && !rest.empty() && rest[0] == '/') {
    u.omitHost = true;
  }

  auto path = unescape(rest, Part::Path);
  if (!path.ok()) return path.error();
  u.path = *path;
  if (escape(u.path, Part::Path) != rest) u.rawPath = std::string(rest);
  return {};
}

std::string userinfoString(const URL& u, bool redact) {
  std::string s = escape(u.user, Part::UserPassword);
  if (u.hasPassword) s += ":" + (redact ? std::string("xxxxx") : escape(u.password, Part::UserPassword));
  return s;
}

std::string writeURL(const URL& u, bool redact) {
  std::string out;
  if (!u.scheme.empty()) out += u.scheme + ":";
  if (!u.opaque.empty()) {
    out += u.opaque;
  } else {
    if (!u.scheme.empty() || !u.host.empty() || u.hasUser) {
      if (!(u.omitHost && u.host.empty() && !u.hasUser)) {
        if (!u.host.empty() || !u.path.empty() || u.hasUser) out += "//";
        if (u.hasUser) out += userinfoString(u, redact) + "@";
        if (!u.host.empty()) out += escape(u.host, Part::Host);
      }
    }
    const std::string path = u.escapedPath();
    if (!path.empty() && path[0] != '/' && !u.host.empty()) out += '/';
    // A relative path whose first segment holds ":" would read as a scheme.
    if (out.empty() && path.substr(0, path.find('/')).find(':') != std::string::npos) out += "./";
    out += path;
  }
  if (u.forceQuery || !u.rawQuery.empty()) out += "?" + u.rawQuery;
  if (!u.fragment.empty()) out += "#" + u.escapedFragment();
  return out;
}

// A URL's host field in its name and port: only a valid port after the last
// colon is one, and IPv6 brackets are removed.
std::pair<std::string, std::string> splitURLHost(const std::string& hostPort) {
  std::string host = hostPort, port;
  const std::size_t colon = host.rfind(':');
  if (colon != std::string::npos && validOptionalPort(std::string_view(host).substr(colon))) {
    port = host.substr(colon + 1);
    host.resize(colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return {host, port};
}

}  // namespace

std::string percentDecodeLenient(std::string_view s, std::size_t limit, std::size_t* readTo) {
  std::string out;
  std::size_t i = 0;
  for (; i < s.size() && out.size() < limit; ++i) {
    if (s[i] == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
      out.push_back(static_cast<char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  if (readTo) *readTo = i;
  return out;
}

void QueryValues::add(std::string key, std::string value) { pairs_.emplace_back(std::move(key), std::move(value)); }

void QueryValues::set(const std::string& key, std::string value) {
  remove(key);
  add(key, std::move(value));
}

void QueryValues::remove(std::string_view key) {
  pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(), [&](const auto& p) { return p.first == key; }),
               pairs_.end());
}

std::string QueryValues::get(std::string_view key) const {
  for (const auto& [k, v] : pairs_) {
    if (k == key) return v;
  }
  return {};
}

bool QueryValues::has(std::string_view key) const {
  return std::any_of(pairs_.begin(), pairs_.end(), [&](const auto& p) { return p.first == key; });
}

std::vector<std::string> QueryValues::all(std::string_view key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : pairs_) {
    if (k == key) out.push_back(v);
  }
  return out;
}

std::string QueryValues::encode() const {
  auto sorted = pairs_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : sorted) {
    if (!out.empty()) out += '&';
    out += queryEscape(k) + "=" + queryEscape(v);
  }
  return out;
}

std::string URL::hostname() const { return splitURLHost(host).first; }
std::string URL::port() const { return splitURLHost(host).second; }

std::string URL::escapedPath() const {
  if (!rawPath.empty() && validEncoded(rawPath, Part::Path)) {
    auto p = unescape(rawPath, Part::Path);
    if (p.ok() && *p == path) return rawPath;
  }
  if (path == "*") return "*";
  return escape(path, Part::Path);
}

std::string URL::escapedFragment() const {
  if (!rawFragment.empty() && validEncoded(rawFragment, Part::Fragment)) {
    auto f = unescape(rawFragment, Part::Fragment);
    if (f.ok() && *f == fragment) return rawFragment;
  }
  return escape(fragment, Part::Fragment);
}

std::string URL::requestURI() const {
  std::string result = opaque;
  if (result.empty()) {
    result = escapedPath();
    if (result.empty()) result = "/";
  } else if (result.rfind("//", 0) == 0) {
    result = scheme + ":" + result;
  }
  if (forceQuery || !rawQuery.empty()) result += "?" + rawQuery;
  return result;
}

QueryValues URL::query() const { return parseQueryLenient(rawQuery); }

QueryValues parseQueryLenient(std::string_view rawQuery) {
  QueryValues values;
  for (std::string_view pair : split(rawQuery, "&")) {
    if (pair.empty()) continue;
    auto one = parseQuery(pair);
    if (one.ok() && !one->empty()) values.add(one->pairs()[0].first, one->pairs()[0].second);
  }
  return values;
}

std::string URL::string() const { return writeURL(*this, false); }

std::string URL::redacted() const { return writeURL(*this, true); }

Result<URL> parseURL(std::string_view rawURL) {
  URL u;
  const std::size_t hash = rawURL.find('#');
  const std::string_view base = rawURL.substr(0, hash);
  if (Error err = parseWithoutFragment(base, u)) {
    return Error::Wrapf(err, "parse " + quote(base) + ": " + err.message());
  }
  if (hash != std::string_view::npos) {
    const std::string_view frag = rawURL.substr(hash + 1);
    auto f = unescape(frag, Part::Fragment);
    if (!f.ok()) return Error::Wrapf(f.error(), "parse " + quote(rawURL) + ": " + f.error().message());
    u.fragment = *f;
    if (escape(u.fragment, Part::Fragment) != frag) u.rawFragment = std::string(frag);
  }
  return u;
}

std::string queryEscape(std::string_view s) { return escape(s, Part::QueryComponent); }
Result<std::string> queryUnescape(std::string_view s) { return unescape(s, Part::QueryComponent); }
std::string pathEscape(std::string_view s) { return escape(s, Part::PathSegment); }
Result<std::string> pathUnescape(std::string_view s) { return unescape(s, Part::PathSegment); }

Result<QueryValues> parseQuery(std::string_view rawQuery) {
  QueryValues values;
  for (std::string_view pair : split(rawQuery, "&")) {
    if (pair.find(';') != std::string_view::npos) return Error::New("invalid semicolon separator in query");
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    auto key = queryUnescape(pair.substr(0, eq));
    if (!key.ok()) return key.error();
    auto value = queryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!value.ok()) return value.error();
    values.add(std::move(*key), std::move(*value));
  }
  return values;
}

std::optional<HostPort> splitHostPort(std::string_view address) {
  if (!address.empty() && address.front() == '[') {
    const auto close = address.find(']');
    if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':') return std::nullopt;
    return HostPort{address.substr(1, close - 1), address.substr(close + 2)};
  }
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos || address.find(':') != colon) return std::nullopt;
  return HostPort{address.substr(0, colon), address.substr(colon + 1)};
}

bool isLoopbackHost(std::string_view hostname) {
  if (hostname.empty()) return false;
  const std::string host(hostname);
  if (toLowerASCII(host) == "localhost") return true;
  const auto a = platform::ipAddressBytes(host);
  if (!a) return false;
  // Written as IPv6, only ::1 counts (not an IPv4-mapped 127 address).
  if (host.find(':') != std::string::npos) return *a == platform::IPBytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return platform::isLoopbackAddress(*a);
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  for (std::string_view seg : split(path, "/")) {
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(seg);
      }
      continue;
    }
    parts.push_back(seg);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

}  // namespace tollvane::base
