// Absolute http and https URLs read the way browsers read them (the WHATWG
// URL Standard): surrounding blanks and control characters dropped, tabs and
// line breaks removed anywhere, backslashes taken as slashes, IPv4 shorthand
// (hex, octal, fewer than four parts) and compressed IPv6 written out in
// their canonical form, Unicode host names turned into their ASCII form
// (IDNA), default ports dropped, dot segments resolved and each part
// percent-encoded with its own set. The desktop app checks every address
// that it opens or hands to the command-line client with these rules, so
// that what it checked is what the page's browser engine will load.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tollvane::base {

struct WebURL {
  std::string scheme;                   // "http" or "https"
  std::string username;                 // percent-encoded; empty when none
  std::string password;                 // percent-encoded; empty when none
  std::string host;                     // serialised: "example.com", "127.0.0.1", "[::1]"
  std::optional<int> port;              // absent for none or the scheme's default
  std::vector<std::string> path;        // segments, percent-encoded
  std::optional<std::string> query;     // without "?"; present (maybe empty) when "?" was given
  std::optional<std::string> fragment;  // without "#"; present (maybe empty) when "#" was given

  enum class HostKind { Domain, IPv4, IPv6 };
  HostKind hostKind = HostKind::Domain;
  unsigned ipv4 = 0;         // when hostKind is IPv4
  unsigned short ipv6[8]{};  // when hostKind is IPv6

  // "/a/b", or "/" for no segments.
  std::string pathname() const;
  // Replaces the path by this text, read as the path of a URL of this scheme.
  void setPathname(std::string_view text);
  // The whole URL as a browser writes it (its "href").
  std::string href() const;
};

// Reads `input` as an absolute URL of the http or https scheme. Other
// schemes, relative references and every input that the standard calls a
// failure give an error ("invalid URL: <why>").
Result<WebURL> parseWebURL(std::string_view input);

// The name/value pairs of an application/x-www-form-urlencoded text (a
// query, without its "?") as the standard reads them: split at "&" with
// empty pieces skipped, each piece at its first "=" (none: an empty value),
// "+" read as a blank and percent-escapes decoded; a "%" without two hex
// digits stays as it is. The decoded bytes are kept as they are.
std::vector<std::pair<std::string, std::string>> parseFormURLEncoded(std::string_view input);

}  // namespace tollvane::base
