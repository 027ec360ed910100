// Which AI wire protocol a request speaks, told by its path, and the
// rewriting of its JSON body: every secret in the strings where people and
// programs put text (messages, instructions, tool descriptions and
// arguments) is replaced by its placeholder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sdk/sanitizer/detector.h"
#include "sdk/sanitizer/json_value.h"
#include "sdk/sanitizer/mapping.h"

namespace tollvane::sanitizer {

using KeySet = std::set<std::string, std::less<>>;

// The UTF-8 byte-order mark, which a body may carry before its JSON.
inline constexpr std::string_view kUTF8BOM = "\xEF\xBB\xBF";

// Why part of a body went upstream without being scanned. The caller logs
// the reason with the length, never the content.
enum class UnscannedReason {
  NotJSON,          // the body does not begin like a JSON object or array
  BadJSON,          // it begins like one but does not decode (such a body is refused, never passed)
  AfterFirstValue,  // bytes after the first JSON value
  DataURL,          // a data URL of binary data where a string would be scanned
};

// "not JSON", "undecodable JSON", "data after the first JSON value",
// "data URLs".
std::string_view unscannedReasonText(UnscannedReason reason);

// All parts of one body passed unscanned for one reason: how many, and
// their bytes in all.
struct Unscanned {
  UnscannedReason Reason = UnscannedReason::NotJSON;
  std::int64_t Count = 0;
  std::int64_t Bytes = 0;

  bool operator==(const Unscanned&) const = default;
};

// The payload of RewriteRequest's failure for a body that begins like JSON
// but does not decode (cut off, malformed, nested deeper than
// kMaxSanitizerJSONDepth): it cannot be scanned, so it must not be
// forwarded. The error's text is the decoder's.
struct UndecodableBody {};

struct RewriteResult {
  // The body to forward when `Changed`; empty otherwise, as the body goes
  // on byte for byte as received (a large one is not copied to say so).
  std::string Body;
  bool Changed = false;
  // One entry per reason that applied, in the order of UnscannedReason.
  std::vector<Unscanned> Skipped;
};

class Protocol {
 public:
  virtual ~Protocol() = default;
  virtual std::string_view Name() const = 0;
  // Whether a request path (decoded, without its query) belongs here; by
  // prefix, letter case counting.
  virtual bool PathMatch(std::string_view path) const = 0;
  // Fails with "re-marshal rewritten body: <cause>", or with an
  // UndecodableBody error.
  virtual base::Result<RewriteResult> RewriteRequest(std::string_view body, const Detectors& detectors,
                                                     Mapping& mapping) const = 0;
};

class AnthropicProtocol final : public Protocol {
 public:
  std::string_view Name() const override { return "anthropic"; }
  bool PathMatch(std::string_view path) const override;
  base::Result<RewriteResult> RewriteRequest(std::string_view body, const Detectors& detectors,
                                             Mapping& mapping) const override;
};

class GeminiProtocol final : public Protocol {
 public:
  std::string_view Name() const override { return "gemini"; }
  bool PathMatch(std::string_view path) const override;
  base::Result<RewriteResult> RewriteRequest(std::string_view body, const Detectors& detectors,
                                             Mapping& mapping) const override;
};

class OpenAIProtocol final : public Protocol {
 public:
  std::string_view Name() const override { return "openai"; }
  bool PathMatch(std::string_view path) const override;
  base::Result<RewriteResult> RewriteRequest(std::string_view body, const Detectors& detectors,
                                             Mapping& mapping) const override;
};

// The three protocols in the order they are tried: Anthropic, Gemini, OpenAI.
const std::vector<const Protocol*>& Protocols();

// The first protocol whose PathMatch accepts the path, or nullptr.
const Protocol* pickProtocol(std::string_view path);

// The path cleaned lexically: repeated slashes collapsed, "." and ".."
// segments resolved, a trailing slash kept, "/" for nothing.
std::string cleanRequestPath(std::string_view path);

// The path a request's protocol is chosen by: its raw path decoded, as the
// relay decodes it, and cleaned, so that no spelling of a protocol's path
// ("/v1/%6Dessages", "/v1/x/%2E%2E/messages") passes as another. A path with
// an invalid escape has none ("invalid URL escape \"%zz\"").
base::Result<std::string> protocolPath(std::string_view rawPath);

// A text member of a protocol's reply, which restoring gives the tool with
// its secrets, and the member of the next request in which the tool sends it
// back (its history, or a prompt it is appended to).
struct ReplyText {
  std::string_view member;
  std::string_view sentBackIn;
};

// What one protocol scans, in one table: the members where a request
// carries text, and beside them the text members of its reply. Every member
// a reply's text is sent back in is scanned too, or a secret restored in one
// turn would reach the relay in the clear in the next.
struct ProtocolKeys {
  std::string_view protocol;  // its Name()
  std::vector<std::string_view> requestText;
  std::vector<ReplyText> replyText;
  // Members of the body's top level that are the prompt itself, whatever
  // their name says elsewhere: the numeric detectors stay on beneath them
  // (but for the tool calls and results they hold).
  std::vector<std::string_view> promptRoots;
};
const std::vector<ProtocolKeys>& protocolKeys();

// The scan keys of each protocol: its request's text members and those its
// reply's text is sent back in.
const KeySet& anthropicScanKeys();
const KeySet& geminiScanKeys();
const KeySet& openAIScanKeys();
// The prompt roots of each protocol ("input" for OpenAI's, where it is the
// whole prompt of a Responses or embeddings request).
const KeySet& anthropicPromptRoots();
const KeySet& geminiPromptRoots();
const KeySet& openAIPromptRoots();
// Members that may hold an encoded payload ("source", "data", "inlineData",
// "file_data"): a base64 string of 256 characters or more, or of any length
// as the "data" of an inlineData part or of a media or file source (one with
// a "media_type", or of type "base64"), is left alone when it decodes to
// binary data and read as the text it encodes otherwise. Text and objects
// under these names are walked like any other.
const KeySet& walkSkipKeys();
// Members beneath which the numeric detectors are off: a tool's arguments
// and results, and a schema's values.
const KeySet& numericOffKeys();

// The detectors without those named in numericDetectorNames(), in order.
Detectors nonNumericDetectors(const Detectors& detectors);

// Given a scanned string and whether the numeric detectors apply, returns
// the replacement text, or nothing when the string stays as it is.
using ScanFn = std::function<std::optional<std::string>(std::string_view text, bool numeric)>;

// Replaces, in place, each scanned string of the value by the callback's
// answer; `inside` tells whether the value lies beneath a scanned member.
// Beneath a scanned member every string is scanned, member value or array
// element, except encoded payloads of binary data; one of text (a base64
// data URL of a .env) is given to the callback decoded, and its answer
// encoded again as the payload was. The numeric detectors are off in a
// tool's results, whatever the protocol calls them. Member names, "type" included,
// are matched without regard to letter case, as the relay matches them.
// Members of the value named in `promptRoots` keep the numeric detectors on.
// Returns whether anything changed. `skipped`, when given, is told about
// strings passed unscanned.
bool walkJSON(JSONValue& value, const KeySet& scanKeys, const KeySet& promptRoots, bool inside, bool numeric,
              const ScanFn& fn, std::vector<Unscanned>* skipped = nullptr);

// The body with its scanned strings' secrets replaced by placeholders. A
// UTF-8 byte-order mark before its JSON is read past and kept. A body
// that is empty or does not begin like JSON is left unchanged; one that
// begins like JSON but does not decode is refused (UndecodableBody). A body
// in which nothing changed is left as it is (not Changed, Body empty); a
// changed one is written again with encodeJSONNoHTMLEscape (anything after its first value
// is gone). Every value of a repeated key is scanned and written again.
base::Result<RewriteResult> rewriteJSONBody(std::string_view body, const KeySet& scanKeys, const KeySet& promptRoots,
                                            const Detectors& detectors, Mapping& mapping);

}  // namespace tollvane::sanitizer
