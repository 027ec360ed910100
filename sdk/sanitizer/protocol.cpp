#include "sdk/sanitizer/protocol.h"

#include <algorithm>
#include <initializer_list>

#include "base/slash_path.h"
#include "base/url.h"
#include "sdk/sanitizer/data_url.h"
#include "sdk/sanitizer/json_value.h"
#include "sdk/sanitizer/member_name.h"

namespace tollvane::sanitizer {

namespace {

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

}  // namespace

std::string_view unscannedReasonText(UnscannedReason reason) {
  switch (reason) {
    case UnscannedReason::NotJSON: return "not JSON";
    case UnscannedReason::BadJSON: return "undecodable JSON";
    case UnscannedReason::AfterFirstValue: return "data after the first JSON value";
    case UnscannedReason::DataURL: return "data URLs";
  }
  return "unknown";
}

const std::vector<ProtocolKeys>& protocolKeys() {
  static const std::vector<ProtocolKeys> table{
      {"anthropic",
       {"content", "text", "input", "description", "system", "prompt"},
       {
           // A message's content blocks: text, thinking, a tool call's input.
           {"text", "content"},
           {"thinking", "content"},
           {"input", "content"},
           // A legacy completion goes on in the next prompt.
           {"completion", "prompt"},
       }},
      {"gemini",
       // An inlineData part holds a file: text (a .env) is read, binary data left.
       {"text", "description", "args", "response", "inlineData"},
       {
           // A candidate's parts, sent back as a turn of "contents".
           {"text", "text"},
           {"args", "args"},
           {"code", "code"},      // executableCode
           {"output", "output"},  // codeExecutionResult
       }},
      {"openai",
       {"content", "text", "arguments", "description", "input", "instructions", "prompt", "suffix"},
       {
           // A chat message, sent back as a turn of "messages".
           {"content", "content"},
           {"refusal", "refusal"},
           {"reasoning_content", "reasoning_content"},
           {"arguments", "arguments"},
           // A Responses output item, sent back in "input".
           {"output", "input"},
           // A legacy completion's text goes on in the next prompt.
           {"text", "prompt"},
       },
       // A Responses or embeddings request's "input" is its prompt.
       {"input"}},
  };
  return table;
}

namespace {

KeySet promptRootsOf(std::string_view protocol) {
  KeySet keys;
  for (const ProtocolKeys& row : protocolKeys())
    if (row.protocol == protocol) keys.insert(row.promptRoots.begin(), row.promptRoots.end());
  return keys;
}

KeySet scanKeysOf(std::string_view protocol) {
  KeySet keys;
  for (const ProtocolKeys& row : protocolKeys()) {
    if (row.protocol != protocol) continue;
    for (std::string_view k : row.requestText) keys.emplace(k);
    for (const ReplyText& r : row.replyText) keys.emplace(r.sentBackIn);
  }
  return keys;
}

}  // namespace

const KeySet& anthropicScanKeys() {
  static const KeySet k = scanKeysOf("anthropic");
  return k;
}

const KeySet& geminiScanKeys() {
  static const KeySet k = scanKeysOf("gemini");
  return k;
}

const KeySet& openAIScanKeys() {
  static const KeySet k = scanKeysOf("openai");
  return k;
}

const KeySet& anthropicPromptRoots() {
  static const KeySet k = promptRootsOf("anthropic");
  return k;
}

const KeySet& geminiPromptRoots() {
  static const KeySet k = promptRootsOf("gemini");
  return k;
}

const KeySet& openAIPromptRoots() {
  static const KeySet k = promptRootsOf("openai");
  return k;
}

const KeySet& walkSkipKeys() {
  static const KeySet k{"source", "data", "inlineData", "file_data"};
  return k;
}

const KeySet& numericOffKeys() {
  static const KeySet k{"input", "arguments", "args", "default", "enum", "const", "functionResponse"};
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
  return rewriteJSONBody(body, anthropicScanKeys(), anthropicPromptRoots(), detectors, mapping);
}

base::Result<RewriteResult> GeminiProtocol::RewriteRequest(std::string_view body, const Detectors& detectors,
                                                           Mapping& mapping) const {
  return rewriteJSONBody(body, geminiScanKeys(), geminiPromptRoots(), detectors, mapping);
}

base::Result<RewriteResult> OpenAIProtocol::RewriteRequest(std::string_view body, const Detectors& detectors,
                                                           Mapping& mapping) const {
  return rewriteJSONBody(body, openAIScanKeys(), openAIPromptRoots(), detectors, mapping);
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

// The walk below over a JSONValue: values are pointers into it.
struct ValueTree {
  using Ref = JSONValue*;
  static bool isObject(Ref v) { return v->isObject(); }
  static bool isArray(Ref v) { return v->isArray(); }
  static bool isString(Ref v) { return v->isString(); }
  template <class F>
  static void members(Ref v, F&& f) {
    for (auto& [key, member] : v->members) f(std::string_view(key), &member);
  }
  template <class F>
  static void items(Ref v, F&& f) {
    for (auto& item : v->items) f(&item);
  }
  std::string_view text(Ref v) { return v->text; }
  void replace(Ref v, std::string text) { v->text = std::move(text); }
  // The text a scan's answer makes of the text it was given.
  static std::string joined(std::string_view, std::string text) { return text; }
};

// And over a body read in place.
struct InPlaceTree {
  using Ref = InPlaceJSON::Index;
  InPlaceJSON& doc;
  bool isObject(Ref v) const { return doc.node(v).kind == JSONValue::Kind::Object; }
  bool isArray(Ref v) const { return doc.node(v).kind == JSONValue::Kind::Array; }
  bool isString(Ref v) const { return doc.node(v).kind == JSONValue::Kind::String; }
  template <class F>
  void members(Ref v, F&& f) const {
    for (Ref c = doc.node(v).firstChild; c != InPlaceJSON::kNone; c = doc.node(c).next) f(doc.node(c).key, c);
  }
  template <class F>
  void items(Ref v, F&& f) const {
    for (Ref c = doc.node(v).firstChild; c != InPlaceJSON::kNone; c = doc.node(c).next) f(c);
  }
  std::string_view text(Ref v) const { return doc.text(v); }
  void replace(Ref v, const TextParts& parts) { doc.replace(v, parts); }
  void replace(Ref v, std::string_view text) { doc.replace(v, text); }
  static std::string joined(std::string_view original, const TextParts& parts) { return joinParts(original, parts); }
};

// What the walk must know of an object before it walks its members.
struct ObjectFacts {
  // A tool_result block, a Responses tool call or its output (a type ending
  // "_call" or "_call_output"), or a chat message of a tool's result (its
  // role "tool", or the older "function"): its "type" or its "role" says
  // so, every time it is given. Digits are expected there.
  bool toolResult = false;
  // Its "source" is one that holds the user's text rather than an encoded
  // payload: a source of type "text" (a plain-text document) or "content"
  // (a document made of content blocks). A relay that reads a repeated
  // member into one field merges repeated sources, so one such source makes
  // every source of the object one.
  bool textSource = false;
};

// Whether one of the object's "type" members is one of these strings.
template <class Tree>
bool hasType(Tree& tree, typename Tree::Ref object, std::initializer_list<std::string_view> types) {
  bool any = false;
  tree.members(object, [&](std::string_view key, typename Tree::Ref member) {
    if (any || !memberIs(key, "type") || !tree.isString(member)) return;
    const std::string_view type = tree.text(member);
    for (std::string_view t : types) any = any || type == t;
  });
  return any;
}

// Whether the object has the member (a "type", a "role") and every value it
// has for it passes the test: a relay that reads one of several may read
// any of them.
template <class Tree, class Test>
bool onlyValues(Tree& tree, typename Tree::Ref object, std::string_view name, const Test& test) {
  bool any = false, all = true;
  tree.members(object, [&](std::string_view key, typename Tree::Ref member) {
    if (!memberIs(key, name)) return;
    any = true;
    all = all && tree.isString(member) && test(tree.text(member));
  });
  return any && all;
}

template <class Tree>
bool onlyType(Tree& tree, typename Tree::Ref object, std::string_view type) {
  return onlyValues(tree, object, "type", [&](std::string_view t) { return t == type; });
}

bool isToolCallOrResult(std::string_view type) {
  return type == "tool_result" || type.ends_with("_call") || type.ends_with("_call_output");
}

bool isToolRole(std::string_view role) { return role == "tool" || role == "function"; }

// Whether the object has a member of this (folded) name.
template <class Tree>
bool hasMember(Tree& tree, typename Tree::Ref object, std::string_view name) {
  bool any = false;
  tree.members(object, [&](std::string_view key, typename Tree::Ref) { any = any || memberIs(key, name); });
  return any;
}

template <class Tree>
ObjectFacts objectFacts(Tree& tree, typename Tree::Ref object) {
  ObjectFacts facts;
  tree.members(object, [&](std::string_view key, typename Tree::Ref member) {
    if (!facts.textSource && tree.isObject(member) && memberIs(key, "source"))
      facts.textSource = hasType(tree, member, {"text", "content"});
  });
  facts.toolResult =
      onlyValues(tree, object, "type", isToolCallOrResult) || onlyValues(tree, object, "role", isToolRole);
  return facts;
}

// A base64 string this long, under one of the skip keys, is taken for an
// encoded payload and decoded: longer than any key a detector claims, so a
// key given alone is read as the text it is.
constexpr std::size_t kMinBase64Payload = 256;

// Whether the members of an object under this skip key are said to hold
// base64: those of an inlineData part, and of a media or file source (one
// with a "media_type", or of type "base64") whose "data" is then base64 at
// any length. Any other source (a tool's own, of type "inline") holds what
// its members hold.
template <class Tree>
bool declaresBase64(Tree& tree, typename Tree::Ref member, std::string_view key, const ObjectFacts& facts) {
  if (!tree.isObject(member)) return false;
  if (memberIs(key, "inlinedata")) return true;
  return memberIs(key, "source") && !facts.textSource &&
         (hasMember(tree, member, "media_type") || onlyType(tree, member, "base64"));
}

// `fn` answers a scanned string with what its tree replaces it by, or
// nothing.
template <class Tree, class Fn>
bool walk(Tree& tree, typename Tree::Ref value, const KeySet& scanKeys, const KeySet& promptRoots, bool inside,
          bool numeric, const Fn& fn, std::vector<Unscanned>* skipped) {
  using Ref = typename Tree::Ref;
  // Values still to walk, with the flags they are walked with; a list on the
  // heap, so that nesting costs no stack.
  struct Pending {
    Ref value;
    bool inside, numeric;
    // An inlineData part or a media or file source: its "data" is base64
    // by what it is.
    bool declaredBase64;
  };
  std::vector<Pending> pending{{value, inside, numeric, false}};
  // Member names are matched folded, as the relay matches them.
  const KeySet scan = foldKeys(scanKeys);
  const KeySet prompt = foldKeys(promptRoots);
  bool root = true;
  static const KeySet skip = foldKeys(walkSkipKeys());
  static const KeySet numericOff = foldKeys(numericOffKeys());
  bool changed = false;
  const auto scanText = [&](Ref s, bool num) {
    if (auto replaced = fn(tree.text(s), num)) {
      tree.replace(s, std::move(*replaced));
      changed = true;
    }
  };
  // An encoded payload: binary data is left as it is; text is scanned as
  // the text it encodes and, when something in it is masked, encoded again
  // as it came; what does not decode is scanned as it stands.
  const auto scanEncoded = [&](Ref s, const EncodedPayload& payload, bool num) {
    switch (payload.holds) {
      case EncodedPayload::Holds::Binary: return;
      case EncodedPayload::Holds::AsItStands: scanText(s, num); return;
      case EncodedPayload::Holds::Text:
        if (auto replaced = fn(payload.text, num)) {
          tree.replace(s, writeEncodedAgain(payload, tree.joined(payload.text, std::move(*replaced))));
          changed = true;
        }
        return;
    }
  };
  // A scanned string, a data URL among them.
  const auto scanString = [&](Ref s, bool num) {
    const std::string_view text = tree.text(s);
    if (!text.starts_with("data:")) return scanText(s, num);
    const EncodedPayload payload = readDataURL(text);
    if (payload.holds == EncodedPayload::Holds::Binary) tally(skipped, UnscannedReason::DataURL, text.size());
    scanEncoded(s, payload, num);
  };
  while (!pending.empty()) {
    // Plain copies, not a structured binding: the member lambdas below
    // capture them, which clang before 16 refuses for bindings.
    const Pending top = pending.back();
    pending.pop_back();
    const Ref v = top.value;
    const bool in = top.inside;
    bool num = top.numeric;
    // Children are pushed in order and reversed, so that they are walked in
    // the body's order: strings are then read front to back, as memory is
    // fetched ahead.
    const std::size_t mark = pending.size();
    if (tree.isObject(v)) {
      const ObjectFacts facts = objectFacts(tree, v);
      if (facts.toolResult) num = false;
      tree.members(v, [&](std::string_view key, Ref member) {
        const bool skipKey = memberIn(skip, key);
        const bool scanned = in || memberIn(scan, key);
        const bool memberNumeric = num && (!memberIn(numericOff, key) || (root && memberIn(prompt, key)));
        if (tree.isString(member)) {
          if (!scanned) return;
          // A skip key's string long enough to be an encoded payload (of
          // any length where its object says it holds base64) is read as
          // base64, which, when it is none, scans it as it stands.
          const std::string_view text = tree.text(member);
          const bool declared = top.declaredBase64 && memberIs(key, "data");
          if (skipKey && text.size() >= (declared ? 1 : kMinBase64Payload) && !text.starts_with("data:")) {
            scanEncoded(member, readBase64(text), memberNumeric);
          } else {
            scanString(member, memberNumeric);
          }
        } else if (tree.isObject(member) || tree.isArray(member)) {
          const bool declaredBase64 = skipKey && declaresBase64(tree, member, key, facts);
          pending.push_back({member, scanned, memberNumeric, declaredBase64});
        }
      });
    } else if (tree.isArray(v)) {
      // Its strings are text like any other beneath a scanned member: the
      // lines of a tool's output, a command's words, the inputs to embed.
      tree.items(v, [&](Ref item) {
        if (tree.isString(item)) {
          if (in) scanString(item, num);
        } else if (tree.isObject(item) || tree.isArray(item)) {
          pending.push_back({item, in, num, false});
        }
      });
    }
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
    root = false;
  }
  return changed;
}

}  // namespace

bool walkJSON(JSONValue& value, const KeySet& scanKeys, const KeySet& promptRoots, bool inside, bool numeric,
              const ScanFn& fn, std::vector<Unscanned>* skipped) {
  ValueTree tree;
  return walk(tree, &value, scanKeys, promptRoots, inside, numeric, fn, skipped);
}

base::Result<RewriteResult> rewriteJSONBody(std::string_view body, const KeySet& scanKeys, const KeySet& promptRoots,
                                            const Detectors& detectors, Mapping& mapping) {
  RewriteResult out;
  // The body goes on as it came unless something was replaced.
  const auto unchanged = [&]() -> base::Result<RewriteResult> { return std::move(out); };
  if (body.empty()) return unchanged();
  // Leading white space in the wider sense the server's JSON test uses (with
  // vertical tab and form feed), so that no body it takes for JSON passes
  // here unscanned; decoding starts after it.
  // A UTF-8 byte-order mark before the JSON (what some Windows tools write)
  // is read past, and kept in front of a body written again: the relay gets
  // the body as the tool framed it, its secrets masked.
  const std::size_t bom = body.starts_with(kUTF8BOM) ? kUTF8BOM.size() : 0;
  const std::size_t first = std::min(body.find_first_not_of(" \t\n\v\f\r", bom), body.size());
  if (first == body.size() || (body[first] != '{' && body[first] != '[')) {
    tally(&out.Skipped, UnscannedReason::NotJSON, body.size());
    return unchanged();
  }
  // What does not decode cannot be scanned, and must not go on unscanned.
  // The body is read in place: only strings that hold escapes are copied
  // (decoded), and only a changed body is written again.
  auto doc = InPlaceJSON::read(body, first);
  if (!doc) return base::Error::WithPayload(doc.error().message(), UndecodableBody{});
  std::size_t rest = doc->end();
  while (rest < body.size() && isJSONSpace(body[rest])) ++rest;
  if (rest < body.size()) tally(&out.Skipped, UnscannedReason::AfterFirstValue, body.size() - doc->end());

  const Detectors numericFree = nonNumericDetectors(detectors);
  // A replaced string is told as parts, so that what it keeps is written
  // from the body, not copied twice on the way.
  const auto scan = [&](std::string_view text, bool numeric) {
    return ScanAndReplaceParts(text, numeric ? detectors : numericFree, mapping);
  };
  InPlaceTree tree{*doc};
  if (!walk(tree, 0, scanKeys, promptRoots, false, true, scan, &out.Skipped)) return unchanged();
  // Placeholders and escapes may make it somewhat longer than it came. The
  // numbers were read as JSON numbers, so writing cannot fail.
  out.Body = doc->encode(body.size() + body.size() / 4 + 64);
  if (bom) out.Body.insert(0, kUTF8BOM);
  out.Changed = true;
  return out;
}

}  // namespace tollvane::sanitizer
