/*
 * Checks text fields and gives back either a cleaned form or one fixed error code for the kind of
 * field. normalize_api_base leans on is_loopback_host to decide where plain http is accepted.
 * Loopback is judged from the spelling of the host alone, without a name lookup.
 */
#include "desktop/src/sidecar/field_checks.h"

#include <cstdint>

#include "base/gofmt.h"
#include "base/strings.h"
#include "base/url_web.h"

namespace tollvane::desktop {

namespace {

bool isControl(std::uint32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

base::Result<std::string> check_protocol_text(std::string_view text) {
  if (text.size() > 256) return commandError("invalid_protocol");
  for (std::size_t i = 0; i < text.size();) {
    auto r = base::decodeRune(text, i);
    // A U+FFFD really present in the text takes three bytes, so a width of one marks a decoding
    // failure.
    if (r.rune == 0xFFFD && r.size == 1) return commandError("invalid_protocol");  // not UTF-8
    if (isControl(r.rune) && r.rune != '\t') return commandError("invalid_protocol");
    i += r.size;
  }
  return base::trimSpace(text);
}

bool is_loopback_host(std::string_view host) {
  if (host == "[::1]") return true;
  if (!host.empty() && host.front() == '[') return false;
  if (base::toLowerASCII(host) == "localhost") return true;
  // A dotted IPv4 address as the URL reader writes it: four decimal parts.
  int parts = 0;
  std::string first;
  for (std::string_view part : base::split(host, ".")) {
    if (part.empty() || part.size() > 3) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    // At most three digits get here, so stoi cannot overflow.
    if (std::stoi(std::string(part)) > 255) return false;
    if (parts++ == 0) first = part;
  }
  return parts == 4 && first == "127";
}

base::Result<std::string> normalize_api_base(std::string_view text, bool link) {
  if (text.empty() || text.size() > 2048 || text.front() == '-') return commandError("invalid_request");
  auto parsed = base::parseWebURL(text);
  if (!parsed) return commandError("invalid_request");
  base::WebURL url = std::move(*parsed);
  if (!url.username.empty() || !url.password.empty() || url.fragment) return commandError("invalid_request");
  if (!link && url.query) return commandError("invalid_request");
  if (url.scheme != "https" && !(url.scheme == "http" && is_loopback_host(url.host)))
    return commandError("invalid_request");
  if (url.host.empty()) return commandError("invalid_request");
  if (!link) {
    std::string path = url.pathname();
    while (!path.empty() && path.back() == '/') path.pop_back();
    url.setPathname(path);
  }
  // A web URL whose path is empty is still written with a / at its end, which the loop below takes
  // off.
  std::string out = url.href();
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace tollvane::desktop
