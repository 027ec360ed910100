#include "sdk/sanitizer/protocol.h"

#include <algorithm>

#include "base/slash_path.h"
#include "base/url.h"

namespace tollvane::sanitizer {

namespace {

bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Counts what passed unscanned, one entry per reason, in reason order.
void tally(std::vector<Unscanned>* skipped, UnscannedReason reason, std::size_t bytes) {
  if (!skipped) return;
  auto it = std::find_if(skipped->begin(), skipped->end(), [&](const Unscanned& u) { return u.Reason == reason; });
  if (it == skipped->end()) {
    it = std::upper_bound(skipped->begin(), skipped->end(), reason,
                          [](UnscannedReason r, const Unscanned& u) { return r < u.Reason; });
    it = skipped->insert(it, Unscanned{reason, 0, 0});
  }
  ++it->Count;
  it->Bytes += static_cast<std::int64_t>(bytes);
}

// Strings of a value beneath a scanned member that are array elements are
// not scanned; they are counted here so the caller can say so.
void tallyArrayStrings(const JSONValue& array, std::vector<Unscanned>* skipped) {
  for (const auto& item : array.items)
    if (item.isString()) tally(skipped, UnscannedReason::ArrayElement, item.text.size());
}

}  // namespace

std::string_view unscannedReasonText(UnscannedReason reason) {
  switch (reason) {
    case UnscannedReason::NotJSON: return "not JSON";
    case UnscannedReason::BadJSON: return "undecodable JSON";
    case UnscannedReason::AfterFirstValue: return "data after the first JSON value";
    case UnscannedReason::ArrayElement: return "array element strings";
    case UnscannedReason::DataURL: return "\"data:\" strings";
  }
  return "unknown";
}

const KeySet& anthropicScanKeys() {
  static const KeySet k{"content", "text", "input", "description", "system"};
  return k;
}

const KeySet& geminiScanKeys() {
  static const KeySet k{"text", "description", "args", "response"};
  return k;
}

const KeySet& openAIScanKeys() {
  static const KeySet k{"content", "text", "arguments", "description", "input", "instructions"};
  return k;
}

const KeySet& walkSkipKeys() {
  static const KeySet k{"source", "data", "inlineData"};
  return k;
}

const KeySet& numericOffKeys() {
  static const KeySet k{"input", "arguments", "args", "default", "enum", "const"};
  return k;
}

bool AnthropicProtocol::PathMatch(std::string_view path) const {
  return path.starts_with("/v1/messages") || (path.starts_with("/v1/complete") && !path.starts_with("/v1/completions"));
}

bool GeminiProtocol::PathMatch(std::string_view path) const {
  return path.starts_with("/v1beta/models/") || path.starts_with("/v1/models/");
}

bool OpenAIProtocol::PathMatch(std::string_view path) const {
  for (std::string_view p : {"/v1/chat/completions", "/v1/completions", "/v1/embeddings", "/v1/responses"})
    if (path.starts_with(p)) return true;
  return false;
}

base::Result<RewriteResult> AnthropicProtocol::RewriteRequest(std::string_view body, const Detectors& detectors,
                                                              Mapping& mapping) const {
  return rewriteJSONBody(body, anthropicScanKeys(), detectors, mapping);
}

base::Result<RewriteResult> GeminiProtocol::RewriteRequest(std::string_view body, const Detectors& detectors,
                                                           Mapping& mapping) const {
  return rewriteJSONBody(body, geminiScanKeys(), detectors, mapping);
}

base::Result<RewriteResult> OpenAIProtocol::RewriteRequest(std::string_view body, const Detectors& detectors,
                                                           Mapping& mapping) const {
  return rewriteJSONBody(body, openAIScanKeys(), detectors, mapping);
}

const std::vector<const Protocol*>& Protocols() {
  static const AnthropicProtocol anthropic;
  static const GeminiProtocol gemini;
  static const OpenAIProtocol openai;
  static const std::vector<const Protocol*> all{&anthropic, &gemini, &openai};
  return all;
}

std::string cleanRequestPath(std::string_view p) {
  if (p.empty()) return "/";
  std::string out = base::cleanPath(p.front() == '/' ? std::string(p) : "/" + std::string(p));
  if (p.back() == '/' && out != "/") out.push_back('/');
  return out;
}

base::Result<std::string> protocolPath(std::string_view rawPath) {
  auto decoded = base::pathUnescape(rawPath);
  if (!decoded) return decoded.error();
  return cleanRequestPath(*decoded);
}

const Protocol* pickProtocol(std::string_view path) {
  for (const auto* p : Protocols())
    if (p->PathMatch(path)) return p;
  return nullptr;
}

Detectors nonNumericDetectors(const Detectors& detectors) {
  Detectors out;
  const auto& numeric = numericDetectorNames();
  for (const auto& d : detectors)
    if (d && !numeric.contains(d->Name())) out.push_back(d);
  return out;
}

namespace {

// Whether the object is a tool_result block: its "type" says so, every time
// it is given.
bool isToolResult(const JSONValue& object) {
  bool any = false;
  for (const auto& [key, member] : object.members) {
    if (key != "type") continue;
    if (!member.isString() || member.text != "tool_result") return false;
    any = true;
  }
  return any;
}

}  // namespace

bool walkJSON(JSONValue& value, const KeySet& scanKeys, bool inside, bool numeric, const ScanFn& fn,
              std::vector<Unscanned>* skipped) {
  // Values still to walk, with the flags they are walked with; a list on the
  // heap, so that nesting costs no stack.
  struct Pending {
    JSONValue* value;
    bool inside, numeric;
  };
  std::vector<Pending> pending{{&value, inside, numeric}};
  const auto& skip = walkSkipKeys();
  const auto& numericOff = numericOffKeys();
  bool changed = false;
  while (!pending.empty()) {
    auto [v, in, num] = pending.back();
    pending.pop_back();
    if (v->isObject()) {
      if (isToolResult(*v)) num = false;
      for (auto& [key, member] : v->members) {
        if (skip.contains(key)) continue;
        const bool scanned = in || scanKeys.contains(key);
        const bool memberNumeric = num && !numericOff.contains(key);
        if (member.isString()) {
          if (!scanned) continue;
          if (member.text.starts_with("data:")) {
            tally(skipped, UnscannedReason::DataURL, member.text.size());
            continue;
          }
          if (auto replaced = fn(member.text, memberNumeric)) {
            member.text = std::move(*replaced);
            changed = true;
          }
        } else if (member.isObject() || member.isArray()) {
          if (scanned && member.isArray()) tallyArrayStrings(member, skipped);
          pending.push_back({&member, scanned, memberNumeric});
        }
      }
    } else if (v->isArray()) {
      for (auto& item : v->items) {
        if (in && item.isArray()) tallyArrayStrings(item, skipped);
        if (item.isObject() || item.isArray()) pending.push_back({&item, in, num});
      }
    }
  }
  return changed;
}

base::Result<RewriteResult> rewriteJSONBody(std::string_view body, const KeySet& scanKeys, const Detectors& detectors,
                                            Mapping& mapping) {
  RewriteResult out;
  // The body goes on as it came unless something was replaced.
  const auto unchanged = [&]() -> base::Result<RewriteResult> {
    out.Body.assign(body);
    return std::move(out);
  };
  if (body.empty()) return unchanged();
  // Leading white space in the wider sense the server's JSON test uses (with
  // vertical tab and form feed), so that no body it takes for JSON passes
  // here unscanned; decoding starts after it.
  const std::size_t first = std::min(body.find_first_not_of(" \t\n\v\f\r"), body.size());
  if (first == body.size() || (body[first] != '{' && body[first] != '[')) {
    tally(&out.Skipped, UnscannedReason::NotJSON, body.size());
    return unchanged();
  }
  // What does not decode cannot be scanned, and must not go on unscanned.
  auto decoded = decodeFirstJSON(body, first);
  if (!decoded) return base::Error::WithPayload(decoded.error().message(), UndecodableBody{});
  std::size_t rest = decoded->end;
  while (rest < body.size() && isJSONSpace(body[rest])) ++rest;
  if (rest < body.size()) tally(&out.Skipped, UnscannedReason::AfterFirstValue, body.size() - decoded->end);

  const Detectors numericFree = nonNumericDetectors(detectors);
  const ScanFn scan = [&](std::string_view text, bool numeric) {
    return ScanAndReplaceIfFound(text, numeric ? detectors : numericFree, mapping);
  };
  if (!walkJSON(decoded->value, scanKeys, false, true, scan, &out.Skipped)) return unchanged();
  // Placeholders and escapes may make it somewhat longer than it came.
  auto encoded = encodeJSONNoHTMLEscape(decoded->value, body.size() + body.size() / 4 + 64);
  if (!encoded) return base::wrap(encoded.error(), "re-marshal rewritten body");
  out.Body = std::move(*encoded);
  out.Changed = true;
  return out;
}

}  // namespace tollvane::sanitizer
