#include "desktop/src/sidecar/field_checks.h"

#include <cstdint>

#include "base/strings.h"
#include "base/url_web.h"

namespace tollvane::desktop {

namespace {

// The next code point of valid UTF-8, or nothing (the text is then refused).
bool nextCodePoint(std::string_view s, std::size_t& i, std::uint32_t& cp) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80                   ? 1
                    : (c >= 0xC2 && c <= 0xDF) ? 2
                    : (c >= 0xE0 && c <= 0xEF) ? 3
                    : (c >= 0xF0 && c <= 0xF4) ? 4
                                               : 0;
  if (len == 0 || i + len > s.size()) return false;
  cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return false;
  i += len;
  return true;
}

bool isControl(std::uint32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

Coded<std::string> check_protocol_text(std::string_view text) {
  if (text.size() > 256) return commandError("invalid_protocol");
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t cp = 0;
    if (!nextCodePoint(text, i, cp)) return commandError("invalid_protocol");
    if (isControl(cp) && cp != '\t') return commandError("invalid_protocol");
  }
  return base::trimSpace(text);
}

bool is_loopback_host(std::string_view host) {
  if (host == "[::1]") return true;
  if (!host.empty() && host.front() == '[') return false;
  if (base::toLowerASCII(host) == "localhost") return true;
  // A dotted IPv4 address as the URL reader writes it: four decimal parts.
  int parts = 0;
  std::size_t start = 0;
  std::string first;
  for (;;) {
    auto dot = host.find('.', start);
    auto part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 3) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    if (std::stoi(std::string(part)) > 255) return false;
    if (parts++ == 0) first = part;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4 && first == "127";
}

Coded<std::string> normalize_api_base(std::string_view text, bool link) {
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
  std::string out = url.href();
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace tollvane::desktop
