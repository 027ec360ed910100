// What the sanitizer's fuzz targets share: the detectors they run, the
// stand-ins for whole secrets in their inputs, and the check that a body on
// its way upstream holds no secret where its protocol scans.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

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

inline const s::KeySet& promptRoots(const s::Protocol* protocol) {
  return protocol == s::Protocols()[0]   ? s::anthropicPromptRoots()
         : protocol == s::Protocols()[1] ? s::geminiPromptRoots()
                                         : s::openAIPromptRoots();
}

// Every string the protocol scans in the value is free of secrets.
inline void checkScannedStringsClean(s::JSONValue& value, const s::Protocol* protocol) {
  s::walkJSON(value, scanKeys(protocol), promptRoots(protocol), false, true,
              [](std::string_view text, bool numeric) -> std::optional<std::string> {
                check(s::Scan(text, numeric ? detectors() : numericFree()).empty());
                return std::nullopt;
              });
}

// The text with each string literal in it that decodes written as the
// encoder writes its text, and every other byte as it is: two texts that
// differ only in how their literals are escaped give the same. A literal
// never spans a line (a raw line feed is not allowed in one), so the quotes
// of a line that is not JSON do not pair with those of the lines after it.
inline std::string canonicalLiterals(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '"') {
      if (auto literal = s::decodeFirstJSON(text, i)) {
        out += *s::encodeJSONNoHTMLEscape(literal->value);
        i = literal->end;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

}  // namespace sanitizer_fuzz
