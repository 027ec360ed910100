/*
 * Masks credentials in text at two strengths. redact_text cuts and decodes the input, drops
 * control characters and applies one broad pattern; redact_all starts from that result and adds a
 * pass for URL logins and one for tokens known by their shape. Each pattern is compiled on first
 * use and then shared by later calls.
 */
#include "desktop/src/redact/redact.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>

#include "base/gofmt.h"

namespace tollvane::desktop {

namespace {

// Unicode white space, and the characters a secret value is made of.
#define TV_WS R"([\t\n\v\f\r \x{85}\p{Z}])"
// A value stops at white space, a quote, a comma or a closing brace, so {"token":"abc","n":1}
// becomes {"[REDACTED]","n":1}: the key goes with its value and the next field stays.
#define TV_VALUE R"([^\t\n\v\f\r \x{85}\p{Z}"',}])"

// The RE2 is never freed, so the reference stays good until the process ends. A pattern that fails
// to compile aborts, since it would otherwise match nothing and leave text unmasked.
const RE2& compiled(const char* pattern, const char* what) {
  RE2::Options opt;
  opt.set_case_sensitive(false);
  opt.set_log_errors(false);
  auto* re = new RE2(pattern, opt);
  if (!re->ok()) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
  return *re;
}

const RE2& secretPattern() {
  static const RE2& re = compiled(
      // An authorization header or field, with or without the bearer word.
      R"(\bauthorization)" TV_WS R"(*["']?)" TV_WS R"(*[:=])" TV_WS R"(*["']?(?:bearer)" TV_WS R"(+)?)" TV_VALUE R"(+)"
      // A bearer value.
      R"(|\bbearer)" TV_WS R"(+)" TV_VALUE R"(+)"
      // A pair or option whose key names a secret.
      R"(|(?:--)?(?:[a-z0-9]+[_-])*(?:api[_-]?key|relay[_-]?key|access[_-]?token|refresh[_-]?token|)"
      R"(session[_-]?token|secret[_-]?access[_-]?key|access[_-]?key|private[_-]?key|token|password|passwd|)"
      R"(secret|credential|signature)\b["']?(?:)" TV_WS R"(*[:=])" TV_WS R"(*|)" TV_WS R"(+)["']?)" TV_VALUE R"(+)"
      // The service's relay key.
      R"(|\bsk-[a-z0-9._~-]+)",
      "secret redaction pattern must compile");
  return re;
}

const RE2& tokenValuePattern() {
  static const RE2& re = compiled(R"(\b(?:)"
                                  R"(sk-[a-z0-9_-]{16,})"
                                  R"(|gh[pousr]_[a-z0-9]{20,})"
                                  R"(|github_pat_[a-z0-9_]{20,})"
                                  R"(|glpat-[a-z0-9_-]{20,})"
                                  R"(|xox[baprs]-[a-z0-9-]{10,})"
                                  R"(|AIza[a-z0-9_-]{20,})"
                                  R"(|(?:AKIA|ASIA)[a-z0-9]{16})"
                                  R"(|eyJ[a-z0-9_-]{10,}\.[a-z0-9_-]{10,}\.[a-z0-9_-]{10,})"
                                  R"()\b)",
                                  "token value redaction pattern must compile");
  return re;
}

const RE2& urlUserinfoPattern() {
  // The scheme is captured so that redact_all can put it back; user:pw@host becomes
  // [REDACTED]@host after it.
  static const RE2& re = compiled(R"((https?://)[^/@\s:]+:[^/@\s]+@)", "URL userinfo redaction pattern must compile");
  return re;
}

bool dropped(char32_t r) { return (r <= 0x1F && r != '\t' && r != '\n') || (r >= 0x7F && r <= 0x9F); }

}  // namespace

std::string redact_text(std::string_view bytes) {
  bytes = bytes.substr(0, 4096);
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto r = base::decodeRune(bytes, i);
    i += r.size;
    if (!dropped(r.rune)) base::appendRune(text, r.rune);
  }
  // Matching comes after the control characters are dropped, so one inside a key or value cannot
  // split a match.
  RE2::GlobalReplace(&text, secretPattern(), "[REDACTED]");
  return text;
}

std::string redact_all(std::string_view bytes) {
  std::string text = redact_text(bytes);
  RE2::GlobalReplace(&text, urlUserinfoPattern(), "\\1[REDACTED]@");
  RE2::GlobalReplace(&text, tokenValuePattern(), "[REDACTED]");
  return text;
}

}  // namespace tollvane::desktop
