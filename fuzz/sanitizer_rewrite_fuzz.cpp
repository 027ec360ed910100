// The request rewriter on arbitrary bodies: it must never crash, no string
// that it scans may still hold a secret in the body it sends upstream, and
// that body must be what decoding the whole body into values, replacing
// their scanned strings and writing them again gives, but for the escapes
// it keeps from the body (their decoded text the same).
// The first input byte picks the protocol; in the rest, the bytes 0x01 to 0x04
// stand for whole secrets (an AWS key id, an OpenAI key, a card number, an
// Anthropic key), so the fuzzer can place them anywhere without guessing them.
#include <re2/re2.h>
#include <cctype>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/gofmt.h"
#include "fuzz/sanitizer_fuzz.h"
#include "sdk/sanitizer/detector.h"
#include "sdk/sanitizer/mapping.h"
#include "sdk/sanitizer/protocol.h"

namespace {

namespace s = tollvane::sanitizer;
using sanitizer_fuzz::check;
using sanitizer_fuzz::detectors;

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

bool wordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether a word character follows an escape that ends in one ("%3D",
// "\\n", "\\u003d"): the built-in detectors let a key or a number begin
// there, which a search for their patterns alone does not.
bool wordAfterEscape(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (!wordByte(text[i]) || !wordByte(text[i + 1])) continue;
    if ((i >= 2 && text[i - 2] == '%') || (i >= 1 && text[i - 1] == '\\') || (i >= 5 && text[i - 5] == '\\'))
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static s::Mapping mapping(std::string(32, 'k'), 1000);
  const s::Protocol* protocol = s::Protocols()[data[0] % 3];
  const std::string body =
      sanitizer_fuzz::expandSecrets(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  if (!wordAfterEscape(body)) check(s::Scan(body, detectors()) == s::Scan(body, searchedWhole()));

  // A UTF-8 byte-order mark before the JSON is read past, and kept.
  const auto afterMark = [](std::string_view t) {
    return t.starts_with(s::kUTF8BOM) ? t.substr(s::kUTF8BOM.size()) : t;
  };
  const std::string_view json = afterMark(body);

  auto result = protocol->RewriteRequest(body, detectors(), mapping);
  if (!result) {
    // Only a body that begins like JSON and does not decode is refused.
    check(tollvane::base::as<s::UndecodableBody>(result.error()) != nullptr);
    check(!s::decodeFirstJSON(json, json.find_first_not_of(" \t\r\n")).ok());
    return 0;
  }
  if (result->Changed) check(result->Body.starts_with(s::kUTF8BOM) == body.starts_with(s::kUTF8BOM));
  // A body left as it came goes on as received.
  if (!result->Changed) check(result->Body.empty());
  const std::string& forwarded = result->Changed ? result->Body : body;

  // What goes upstream, read back with the same rules: every string the
  // rewriter scans must be free of secrets.
  auto sent = s::decodeFirstJSON(afterMark(forwarded));
  if (!sent) {
    check(!result->Changed);
    return 0;
  }
  sanitizer_fuzz::checkScannedStringsClean(sent->value, protocol);

  auto tree = s::decodeFirstJSON(json, json.find_first_not_of(" \t\n\v\f\r"));
  check(tree.ok());
  s::Mapping treeMapping(std::string(32, 'k'));
  const bool changed = s::walkJSON(
      tree->value, sanitizer_fuzz::scanKeys(protocol), sanitizer_fuzz::promptRoots(protocol), false, true,
      [&](std::string_view text, bool numeric) {
        return s::ScanAndReplaceIfFound(text, numeric ? detectors() : sanitizer_fuzz::numericFree(), treeMapping);
      });
  check(changed == result->Changed);
  // Valid UTF-8 and one whole value (it was decoded above).
  if (changed) {
    check(sent->end == afterMark(result->Body).size() && tollvane::base::validUTF8(result->Body));
    check(sanitizer_fuzz::canonicalLiterals(afterMark(result->Body)) ==
          sanitizer_fuzz::canonicalLiterals(*s::encodeJSONNoHTMLEscape(tree->value)));
  }
  return 0;
}
