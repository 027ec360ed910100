// What the sanitizer's fuzz targets share: the detectors they run, the
// stand-ins for whole secrets in their inputs, and the check that a body on
// its way upstream holds no secret where its protocol scans.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/gofmt.h"
#include "sdk/sanitizer/detector.h"
#include "sdk/sanitizer/json_value.h"
#include "sdk/sanitizer/protocol.h"

namespace sanitizer_fuzz {

namespace s = tollvane::sanitizer;

inline void check(bool ok) {
  if (!ok) std::abort();
}

// All thirteen built-in detectors, the card and identity ones included.
inline const s::Detectors& detectors() {
  static const s::Detectors d = s::AllBuiltinDetectors();
  return d;
}

inline const s::Detectors& numericFree() {
  static const s::Detectors d = s::nonNumericDetectors(detectors());
  return d;
}

// The bytes 0x01 to 0x04 stand for whole secrets (an AWS key id, an OpenAI
// key, a card number, an Anthropic key), so the fuzzer can place them
// anywhere without guessing them.
inline std::string expandSecrets(std::string_view in) {
  static const std::string_view secrets[] = {"AKIAIOSFODNN7EXAMPLE", "sk-proj-Ab3dE5gH7jK9mN1pQ2sT4vW6",
                                             "4111 1111 1111 1111", "sk-ant-api03-abcdefghijklmnopqrstuv"};
  std::string out;
  for (char c : in) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 1 && u <= 4) {
      out.append(secrets[u - 1]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

inline const s::KeySet& scanKeys(const s::Protocol* protocol) {
  return protocol == s::Protocols()[0]   ? s::anthropicScanKeys()
         : protocol == s::Protocols()[1] ? s::geminiScanKeys()
                                         : s::openAIScanKeys();
}

// Every string the protocol scans in the value is free of secrets.
inline void checkScannedStringsClean(s::JSONValue& value, const s::Protocol* protocol) {
  s::walkJSON(value, scanKeys(protocol), false, true,
              [](std::string_view text, bool numeric) -> std::optional<std::string> {
                check(s::Scan(text, numeric ? detectors() : numericFree()).empty());
                return std::nullopt;
              });
}

// Just past the string literal whose opening quote is at `at`, or npos.
inline std::size_t literalEnd(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Whether `got` is `want` but for how its string literals are escaped: the
// same bytes outside them, and literals that decode to the same text, those
// of `got` that differ from `want`'s in valid UTF-8. Texts that are not
// JSON compare as bytes, as their quotes pair alike.
inline bool sameUpToEscapes(std::string_view got, std::string_view want) {
  std::size_t i = 0, j = 0;
  while (i < got.size() && j < want.size()) {
    if (got[i] != '"' || want[j] != '"') {
      if (got[i] != want[j]) return false;
      ++i;
      ++j;
      continue;
    }
    const std::size_t gotEnd = literalEnd(got, i), wantEnd = literalEnd(want, j);
    if (gotEnd == std::string_view::npos || wantEnd == std::string_view::npos) return got.substr(i) == want.substr(j);
    const std::string_view g = got.substr(i, gotEnd - i), w = want.substr(j, wantEnd - j);
    if (g != w) {
      auto gd = s::decodeFirstJSON(g), wd = s::decodeFirstJSON(w);
      if (!gd || !wd || gd->end != g.size() || !tollvane::base::validUTF8(g) || gd->value.text != wd->value.text)
        return false;
    }
    i = gotEnd;
    j = wantEnd;
  }
  return i == got.size() && j == want.size();
}

}  // namespace sanitizer_fuzz
