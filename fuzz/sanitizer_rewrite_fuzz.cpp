// The request rewriter on arbitrary bodies: it must never crash, and no
// string that it scans may still hold a secret in the body it sends upstream.
// The first input byte picks the protocol; in the rest, the bytes 0x01 to 0x04
// stand for whole secrets (an AWS key id, an OpenAI key, a card number, an
// Anthropic key), so the fuzzer can place them anywhere without guessing them.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "sdk/sanitizer/detector.h"
#include "sdk/sanitizer/mapping.h"
#include "sdk/sanitizer/protocol.h"

namespace {

namespace s = tollvane::sanitizer;

void check(bool ok) {
  if (!ok) std::abort();
}

const s::Detectors& detectors() {
  static const s::Detectors d = s::AllBuiltinDetectors();
  return d;
}

// The same patterns compiled anew, so that Scan searches each over the
// whole text: the built-in detectors' shortcut must find the same matches.
const s::Detectors& searchedWhole() {
  static const s::Detectors d = [] {
    s::Detectors out;
    for (const auto& x : detectors()) {
      const auto& rd = dynamic_cast<const s::RegexDetector&>(*x);
      auto re = std::make_shared<const re2::RE2>(rd.regex()->pattern(), rd.regex()->options());
      out.push_back(std::make_shared<s::RegexDetector>(rd.Name(), re, rd.validator()));
    }
    return out;
  }();
  return d;
}

const s::Detectors& numericFree() {
  static const s::Detectors d = s::nonNumericDetectors(detectors());
  return d;
}

std::string expand(std::string_view in) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static s::Mapping mapping(std::string(32, 'k'), 1000);
  const s::Protocol* protocol = s::Protocols()[data[0] % 3];
  const std::string body = expand(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  check(s::Scan(body, detectors()) == s::Scan(body, searchedWhole()));

  auto result = protocol->RewriteRequest(body, detectors(), mapping);
  check(result.ok());
  if (!result->Changed) check(result->Body == body);

  // What goes upstream, read back with the same rules: every string the
  // rewriter scans must be free of secrets.
  auto sent = s::decodeFirstJSON(result->Body);
  if (!sent) {
    check(!result->Changed);
    return 0;
  }
  const s::KeySet& keys = protocol == s::Protocols()[0]   ? s::anthropicScanKeys()
                          : protocol == s::Protocols()[1] ? s::geminiScanKeys()
                                                          : s::openAIScanKeys();
  s::walkJSON(sent->value, keys, false, true, [](std::string_view text, bool numeric) -> std::optional<std::string> {
    check(s::Scan(text, numeric ? detectors() : numericFree()).empty());
    return std::nullopt;
  });
  return 0;
}
