#include "sdk/sanitizer/sse_restore.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "sdk/sanitizer/placeholder.h"
#include "sdk/sanitizer/restore.h"

namespace tollvane::sanitizer {

namespace {

// One restorable text field of a decoded event, or the end of a slot's run
// of text (no field): a Gemini part that is no text, or a candidate's end.
struct TextSlot {
  std::int64_t idx = 0;
  JSONValue* field = nullptr;
  bool thought = false;  // a Gemini thought's text
  // A Gemini part's text, and its candidate's position.
  bool gemini = false;
  std::size_t candidate = 0;
};

// The "type" of a decoded event, or empty.
std::string_view eventType(const JSONValue& obj) {
  const JSONValue* type = obj.find("type");
  return type && type->isString() ? std::string_view(type->text) : std::string_view();
}

// An OpenAI Responses event's content part: its output item's position times
// 65536 plus the part's position within the item. Counted without overflow,
// whatever numbers the stream holds.
std::int64_t responsesPartKey(const JSONValue& obj) {
  const auto output = static_cast<std::uint64_t>(jsonInt(obj.find("output_index")));
  const auto content = static_cast<std::uint64_t>(jsonInt(obj.find("content_index")));
  return static_cast<std::int64_t>(output * 65536u + content);
}

// An OpenAI Responses event other than a delta: the whole text of a part, an
// output item or the finished response, restored as a buffered reply is.
// Deltas other than the output text's (tool-call arguments among them) pass
// as they came.
bool isResponsesWholeEvent(std::string_view type) { return type.starts_with("response.") && !type.ends_with(".delta"); }

// The Responses events after which no more text comes for a part, or for the
// whole response.
bool endsResponsesPart(std::string_view type) {
  return type == "response.output_text.done" || type == "response.content_part.done";
}
bool endsResponse(std::string_view type) {
  return type == "response.completed" || type == "response.incomplete" || type == "response.failed";
}

// A Gemini part that carries nothing but a thought's signature: no content
// of its own, so no end of the text around it.
bool signatureOnly(const JSONValue& part) {
  if (!part.isObject() || part.members.empty()) return false;
  for (const JSONValue::Member& m : part.members) {
    if (m.first != "thoughtSignature" && m.first != "thought") return false;
  }
  return true;
}

// The text fields of the four protocols' delta events: an Anthropic text or
// thinking delta, or a legacy completion's text; an OpenAI Responses
// output-text delta; each OpenAI choice's delta content, or a legacy
// completion choice's text; each Gemini candidate's text parts in order, all
// under the candidate's one key (its "index", or its position without one),
// and where its run of text ends: at each part that is no text (a function
// call, code, inline data; a lone thought signature is none) and after a
// candidate that has a finish reason.
// Choices come before candidates.
std::vector<TextSlot> displaySlots(JSONValue& obj) {
  std::vector<TextSlot> slots;
  const std::string_view type = eventType(obj);
  if (type == "response.output_text.delta") {
    if (JSONValue* delta = obj.find("delta"); delta && delta->isString())
      slots.push_back({responsesPartKey(obj), delta});
    return slots;
  }
  if (type == "completion") {
    // An Anthropic legacy completion's event carries its text itself.
    if (JSONValue* text = obj.find("completion"); text && text->isString()) slots.push_back({0, text});
    return slots;
  }
  if (type == "content_block_delta") {
    const std::int64_t key = jsonInt(obj.find("index"));
    JSONValue* delta = obj.find("delta");
    if (!delta || !delta->isObject()) return slots;
    const JSONValue* dtype = delta->find("type");
    if (!dtype || !dtype->isString()) return slots;
    const char* field = dtype->text == "text_delta" ? "text" : dtype->text == "thinking_delta" ? "thinking" : nullptr;
    if (!field) return slots;
    if (JSONValue* text = delta->find(field); text && text->isString()) slots.push_back({key, text});
    return slots;
  }
  if (JSONValue* choices = obj.find("choices"); choices && choices->isArray()) {
    for (auto& choice : choices->items) {
      if (!choice.isObject()) continue;
      JSONValue* delta = choice.find("delta");
      // A legacy completion's choice carries its text itself.
      JSONValue* text = delta && delta->isObject() ? delta->find("content") : delta ? nullptr : choice.find("text");
      if (text && text->isString()) slots.push_back({jsonInt(choice.find("index")), text});
    }
  }
  if (JSONValue* candidates = obj.find("candidates"); candidates && candidates->isArray()) {
    for (std::size_t c = 0; c < candidates->items.size(); ++c) {
      JSONValue& cand = candidates->items[c];
      if (!cand.isObject()) continue;
      const JSONValue* index = cand.find("index");
      const std::int64_t key = index && index->isNumber() ? jsonInt(index) : static_cast<std::int64_t>(c);
      JSONValue* content = cand.find("content");
      JSONValue* parts = content && content->isObject() ? content->find("parts") : nullptr;
      if (parts && parts->isArray()) {
        for (std::size_t p = 0; p < parts->items.size(); ++p) {
          JSONValue& part = parts->items[p];
          JSONValue* text = part.isObject() && !part.find("functionCall") ? part.find("text") : nullptr;
          if (!text || !text->isString()) {
            if (!signatureOnly(part)) slots.push_back({key});
            continue;
          }
          const JSONValue* thought = part.find("thought");
          slots.push_back({key, text, thought && thought->kind == JSONValue::Kind::True, true, c});
        }
      }
      if (cand.find("finishReason")) slots.push_back({key});
    }
  }
  return slots;
}

// Leaves a Gemini chunk's candidates with nothing but one text: a part of
// that text (a thought's when `thought`) in the candidate at `own`, no part
// in the others, and no member of any but its content's role and its index.
void keepOneGeminiText(JSONValue& candidates, std::size_t own, std::string_view text, bool thought) {
  JSONValue part;
  part.kind = JSONValue::Kind::Object;
  JSONValue& value = part.members.emplace_back("text", JSONValue()).second;
  value.kind = JSONValue::Kind::String;
  value.text = std::string(text);
  if (thought) part.members.emplace_back("thought", JSONValue()).second.kind = JSONValue::Kind::True;
  for (std::size_t c = 0; c < candidates.items.size(); ++c) {
    JSONValue& cand = candidates.items[c];
    if (!cand.isObject()) continue;
    std::vector<JSONValue::Member> kept;
    for (JSONValue::Member& member : cand.members) {
      if (member.first == "content" && member.second.isObject()) {
        std::vector<JSONValue::Member> content;
        for (JSONValue::Member& m : member.second.members) {
          if (m.first == "parts") {
            m.second.kind = JSONValue::Kind::Array;
            m.second.items.clear();
            if (c == own) m.second.items.push_back(part);
          }
          if (m.first == "parts" || m.first == "role") content.push_back(std::move(m));
        }
        member.second.members = std::move(content);
      }
      if (member.first == "content" || member.first == "index") kept.push_back(std::move(member));
    }
    cand.members = std::move(kept);
  }
}

// Event data decoded as one JSON object, or nothing.
std::optional<JSONValue> decodeObject(std::string_view data) {
  auto decoded = decodeFirstJSON(data);
  if (!decoded || !decoded->value.isObject()) return std::nullopt;
  for (std::size_t i = decoded->end; i < data.size(); ++i) {
    const char c = data[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
  }
  return std::move(decoded->value);
}

// Where bytes of an event stream could hold a placeholder, or the unfinished
// start of one at the end of a text, once decoded. Either begins with "<"
// and goes on with another "<" or ends there, at the close of its string: a
// "<" before "<", a quote or an escape, or a "<" written as an escape. Code
// and markup ("a < b", "<div>") do not make an event worth reading. Neither
// mark spans a line feed, so a mark found in a run of whole events lies in
// the event that would show it alone.
class PlaceholderMarks {
 public:
  explicit PlaceholderMarks(std::string_view bytes) : begin_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  // The first mark at or after `from`; the size of the bytes when none.
  // Calls go forward: what an earlier one found is not looked for again.
  std::size_t next(std::size_t from) {
    if (!lt_ || lt_ < begin_ + from) lt_ = nextLt(begin_ + from);
    if (!esc_ || esc_ < begin_ + from) esc_ = nextEscaped(begin_ + from);
    return static_cast<std::size_t>(std::min(lt_, esc_) - begin_);
  }

 private:
  const char* nextLt(const char* p) const {
    for (; (p = find(p, '<')); ++p) {
      if (p + 1 == end_ || p[1] == '<' || p[1] == '"' || p[1] == '\\') return p;
    }
    return end_;
  }
  const char* nextEscaped(const char* p) const {
    for (; (p = find(p, '\\')); ++p) {
      if (end_ - p >= 6 && std::memcmp(p + 1, "u003", 4) == 0 && (p[5] == 'c' || p[5] == 'C')) return p;
    }
    return end_;
  }
  const char* find(const char* p, char c) const {
    return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end_ - p)));
  }

  const char* const begin_;
  const char* const end_;
  const char* lt_ = nullptr;   // the first "<" mark at or after the last place asked for
  const char* esc_ = nullptr;  // and the first escaped one
};

bool mayHoldPlaceholder(std::string_view event) { return PlaceholderMarks(event).next(0) < event.size(); }

// The end of the last whole event of bytes[from, limit) as nextEventBoundary
// would find it reading from `from`, or `from` when it finds none this way.
// Read from the back: an event that ends in "\n\n" after a byte other than a
// line feed or carriage return ends there whichever event reading began at,
// as no earlier line feed can pair with its two. Other endings ("\r\n\r\n",
// runs of blank lines) are left to the reading from the front.
std::size_t lastEventEnd(std::string_view bytes, std::size_t from, std::size_t limit) {
  const char* const base = bytes.data();
  for (std::size_t n = limit; n > from + 1;) {
    const void* hit = memrchr(base + from, '\n', n - from);
    if (!hit) break;
    const std::size_t nl = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    if (nl > from && base[nl - 1] == '\n' && (nl - 1 == from || (base[nl - 2] != '\n' && base[nl - 2] != '\r'))) {
      return nl + 1;
    }
    n = nl;
  }
  return from;
}

}  // namespace

std::int64_t nextEventBoundary(std::string_view bytes) {
  // The first line feed that starts "\n\n" or is the first of "\r\n\r\n"
  // ends the first event; of the two, whichever begins first.
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  for (const char* p = begin; p < end;) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!p) break;
    const std::size_t at = static_cast<std::size_t>(p - begin);
    if (p + 1 < end && p[1] == '\n') return static_cast<std::int64_t>(at + 2);
    if (at >= 1 && p[-1] == '\r' && p + 2 < end && p[1] == '\r' && p[2] == '\n')
      return static_cast<std::int64_t>(at + 3);
    ++p;
  }
  return -1;
}

std::string renderEvent(std::string_view name, std::string_view data) {
  std::string out;
  out.reserve(name.size() + data.size() + 16);
  if (!name.empty()) out.append("event: ").append(name).append("\n");
  out.append("data: ").append(data).append("\n\n");
  return out;
}

std::int64_t jsonInt(const JSONValue* value) {
  if (!value || !value->isNumber()) return 0;
  std::string_view t = value->text;
  const bool negative = !t.empty() && t.front() == '-';
  if (negative) t.remove_prefix(1);
  if (t.empty() || t.size() > 19) return 0;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (v > limit) return 0;
  return negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

std::string SSERestorer::Write(std::string_view piece) {
  std::vector<std::string_view> parts;
  WriteParts(piece, parts);
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (std::string_view part : parts) out.append(part);
  return out;
}

void SSERestorer::WriteParts(std::string_view piece, std::vector<std::string_view>& parts) {
  own_.clear();
  stretches_.clear();
  // pass(): a stretch of the piece that goes out as it came; wrote(from):
  // what was written into own_ since `from`.
  const auto pass = [&](std::string_view bytes) {
    if (!bytes.empty())
      stretches_.push_back({false, static_cast<std::size_t>(bytes.data() - piece.data()), bytes.size()});
  };
  const auto wrote = [&](std::size_t from) {
    if (own_.size() > from) stretches_.push_back({true, from, own_.size() - from});
  };
  const auto done = [&] {
    for (const Stretch& s : stretches_) parts.push_back((s.own ? std::string_view(own_) : piece).substr(s.at, s.size));
  };
  // An event begun in an earlier piece is finished first: its end may lie
  // across the two pieces.
  std::string_view rest = piece;
  if (!buf_.empty()) {
    const std::size_t held = std::min<std::size_t>(buf_.size(), 3);
    const std::string joint = buf_.substr(buf_.size() - held) + std::string(rest.substr(0, 3));
    std::int64_t end = nextEventBoundary(joint);
    std::size_t take = 0;
    if (end > static_cast<std::int64_t>(held)) {
      take = static_cast<std::size_t>(end) - held;
    } else if ((end = nextEventBoundary(rest)) >= 0) {
      take = static_cast<std::size_t>(end);
    } else {
      take = rest.size();
    }
    buf_.append(rest.substr(0, take));
    rest.remove_prefix(take);
    if (end < 0) {
      if (buf_.size() > kMaxSSEBuffer) {
        own_.swap(buf_);
        buf_.clear();
        wrote(0);
      }
      return done();
    }
    processRawEvent(buf_, own_);
    wrote(0);
    buf_.clear();
  }
  // Whole events are handled where they lie in the piece, not copied, and
  // those that pass as they came go out as one stretch. While no tail is
  // held, the events before the next place that may start a placeholder
  // pass without being looked at one by one: with an empty mapping, all.
  PlaceholderMarks marks(rest);
  const bool none = !slots_.holding() && mapping_.Size() == 0;
  std::size_t at = 0, run = 0;
  while (at < rest.size()) {
    if (!slots_.holding()) at = lastEventEnd(rest, at, none ? rest.size() : marks.next(at));
    const std::int64_t end = nextEventBoundary(rest.substr(at));
    if (end < 0) break;
    const std::size_t next = at + static_cast<std::size_t>(end);
    if (!slots_.holding() && (none || marks.next(at) >= next)) {
      at = next;
      continue;
    }
    pass(rest.substr(run, at - run));
    const std::size_t from = own_.size();
    processRawEvent(rest.substr(at, static_cast<std::size_t>(end)), own_);
    wrote(from);
    at = run = next;
  }
  pass(rest.substr(run, at - run));
  buf_.append(rest.substr(at));
  if (buf_.size() > kMaxSSEBuffer) {
    const std::size_t from = own_.size();
    own_.append(buf_);
    buf_.clear();
    wrote(from);
  }
  done();
}

std::string SSERestorer::Final() {
  std::string out = flushAll();
  out.append(buf_);
  buf_.clear();
  return out;
}

void SSERestorer::processRawEvent(std::string_view event, std::string& out) {
  // Nothing can change in an event that cannot hold a placeholder while no
  // tail is held, nor in any while the mapping knows none: it passes without
  // being read.
  if (!slots_.holding() && (!mayHoldPlaceholder(event) || mapping_.Size() == 0)) {
    out.append(event);
    return;
  }
  std::string_view name;
  std::string data;
  bool hasData = false;
  std::size_t start = 0;
  while (start < event.size()) {
    std::size_t nl = event.find('\n', start);
    if (nl == std::string_view::npos) nl = event.size();
    std::string_view line = event.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("event:")) {
      name = base::trimSpaceASCII(line.substr(6));
    } else if (line.starts_with("data:")) {
      line.remove_prefix(5);
      if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      if (hasData) data.push_back('\n');
      data.append(line);
      hasData = true;
    }
    start = nl + 1;
  }
  if (!hasData) {
    out.append(event);
    return;
  }
  out.append(processEvent(name, data, event));
}

std::string SSERestorer::processEvent(std::string_view name, std::string_view data, std::string_view event) {
  std::optional<JSONValue> obj = decodeObject(data);
  if (!obj) {
    // Not a JSON object (an end-of-stream marker, plain text): every held
    // tail goes out first.
    std::string out = flushAll();
    bool replaced = false;
    std::string restored = restoreInText(data, mapping_, &replaced);
    if (!replaced) {
      out.append(event);
      return out;
    }
    if (!name.empty()) out.append("event: ").append(name).append("\n");
    std::size_t start = 0;
    while (true) {
      const std::size_t nl = restored.find('\n', start);
      out.append("data: ").append(restored, start, nl == std::string::npos ? std::string::npos : nl - start);
      out.push_back('\n');
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    out.push_back('\n');
    return out;
  }
  const std::string_view type = eventType(*obj);
  if (type == "content_block_stop") {
    std::string out = flushBlock(jsonInt(obj->find("index")));
    out.append(event);
    return out;
  }
  if (isResponsesWholeEvent(type)) {
    // A part's held tail goes out before the event that ends the part; every
    // tail before the event that ends the response.
    std::string out = endsResponsesPart(type) ? flushBlock(responsesPartKey(*obj))
                      : endsResponse(type)    ? flushAll()
                                              : std::string();
    std::optional<std::string> encoded;
    if (restoreJSONValue(*obj, mapping_)) {
      if (auto e = encodeJSONNoHTMLEscape(*obj); e.ok()) encoded = std::move(*e);
    }
    out.append(encoded ? renderEvent(name, *encoded) : std::string(event));
    return out;
  }
  std::string out;
  if (!slots_.restore(*obj, name, data, out, renderEvent)) return out.append(event);
  auto encoded = encodeJSONNoHTMLEscape(*obj);
  if (!encoded) return out.append(event);
  return out.append(renderEvent(name, *encoded));
}

std::string SSERestorer::flushBlock(std::int64_t key) { return slots_.flushBlock(key, renderEvent); }

std::string SSERestorer::flushAll() { return slots_.flushAll(renderEvent); }

bool SlotTexts::restore(JSONValue& obj, std::string_view name, std::string_view data, std::string& preceding,
                        Render before) {
  std::vector<TextSlot> slots = displaySlots(obj);
  int changed = 0;  // fields that no longer hold the text they came with
  bool cut = false;
  std::shared_ptr<const std::string> event;
  // A held text whose run ends goes out in its place: back into the field
  // it was cut from when that is this event's (which may then be as it
  // came), else as an extra event ahead of this one.
  const auto release = [&](std::map<std::int64_t, Held>::iterator it) {
    const Held& held = it->second;
    if (held.origin) {
      held.origin->text.append(held.text);
      changed += (held.whole ? 0 : 1) - (held.originChanged ? 1 : 0);
    } else {
      preceding.append(render(held, before));
    }
    drop(it);
  };
  for (std::size_t i = 0; i < slots.size(); ++i) {
    TextSlot& slot = slots[i];
    auto carried = held_.find(slot.idx);
    if (carried != held_.end() && (!slot.field || carried->second.thought != slot.thought)) {
      release(carried);
      carried = held_.end();
    }
    if (!slot.field) continue;
    std::string restored;
    if (carried != held_.end()) {
      std::string combined = drop(carried);
      combined.append(slot.field->text);
      restored = restoreInText(combined, mapping_);
    } else {
      restored = restoreInText(slot.field->text, mapping_);
    }
    const std::int64_t p = PartialAtTail(restored);
    const std::size_t at = static_cast<std::size_t>(p);
    if (p >= 0 && restored.size() - at <= kMaxHeldTail) {
      if (!event) event = std::make_shared<const std::string>(data);
      if (heldBytes_ + restored.size() - at + event->size() <= kMaxHeldBytes) {
        const bool whole = restored == slot.field->text;
        Held held{restored.substr(at), slot.thought, std::string(name), event, i, slot.field, whole};
        restored.resize(at);
        held.originChanged = restored != slot.field->text;
        heldBytes_ += held.cost();
        held_.insert_or_assign(slot.idx, std::move(held));
        cut = true;
      }
    }
    if (restored != slot.field->text) {
      slot.field->text = std::move(restored);
      ++changed;
    }
  }
  if (cut) {
    for (auto& [key, held] : held_) held.origin = nullptr;
  }
  return changed > 0;
}

std::string SlotTexts::drop(std::map<std::int64_t, Held>::iterator it) {
  heldBytes_ -= it->second.cost();
  std::string text = std::move(it->second.text);
  held_.erase(it);
  return text;
}

std::string SlotTexts::render(const Held& held, Render as) const {
  // The event the text was cut from, carrying only that text: the other
  // slots of that event are blanked, so their text is never repeated. A
  // Gemini chunk keeps no part but the one text (a function call beside it
  // would be called twice) and no member of a candidate but its content's
  // role and its index, which say whose text it is.
  std::optional<JSONValue> obj = decodeObject(*held.data);
  if (!obj) return {};
  std::vector<TextSlot> slots = displaySlots(*obj);
  if (held.ordinal >= slots.size() || !slots[held.ordinal].field) return {};
  const TextSlot& own = slots[held.ordinal];
  if (own.gemini) {
    keepOneGeminiText(*obj->find("candidates"), own.candidate, held.text, held.thought);
  } else {
    for (TextSlot& slot : slots) {
      if (slot.field) slot.field->text = &slot == &own ? held.text : std::string();
    }
  }
  auto encoded = encodeJSONNoHTMLEscape(*obj);
  if (!encoded) return {};
  return as(held.name, *encoded);
}

std::string SlotTexts::flushBlock(std::int64_t key, Render as) {
  auto it = held_.find(key);
  if (it == held_.end()) return {};
  std::string out = it->second.text.empty() ? std::string() : render(it->second, as);
  drop(it);
  return out;
}

std::string SlotTexts::flushAll(Render as) {
  std::string out;
  while (!held_.empty()) out.append(flushBlock(held_.begin()->first, as));
  return out;
}

namespace {

// An extra element of a JSON array, after the one before it.
std::string renderElement(std::string_view, std::string_view data) {
  std::string out;
  out.reserve(data.size() + 1);
  out.push_back(',');
  out.append(data);
  return out;
}

// And one ahead of the element that follows it.
std::string renderElementBefore(std::string_view, std::string_view data) {
  std::string out;
  out.reserve(data.size() + 1);
  out.append(data);
  out.push_back(',');
  return out;
}

}  // namespace

std::string JSONArrayRestorer::Write(std::string_view piece) {
  std::string out;
  std::size_t run = 0;  // start of the bytes that pass as they came
  const auto passTo = [&](std::size_t at) {
    out.append(piece.substr(run, at - run));
    run = at;
  };
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    const bool inElement = !buf_.empty() || passing_ || inString_;
    if (ended_ && !inElement) continue;  // what follows the body's value passes
    if (!inElement) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') continue;
      if (!started_) {
        started_ = true;
        if (c == '[') {
          array_ = true;
          depth_ = 1;
          continue;
        }
      } else if (array_ && depth_ == 1 && c == ']') {
        // Held texts go out as elements of their own before the end.
        passTo(i);
        out.append(slots_.flushAll(renderElement));
        depth_ = 0;
        ended_ = true;
        continue;
      }
      // An element begins: what came before it passes.
      passTo(i);
    }
    // Inside an element: its strings, and its depth.
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
      }
    } else if (c == '"') {
      inString_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if (c == '}' || c == ']') {
      --depth_;
    }
    const bool whole = !inString_ && depth_ == (array_ ? 1 : 0) && (c == '}' || c == ']' || c == '"');
    if (passing_) {
      if (whole) {
        passing_ = false;
        passTo(i + 1);
        ended_ = !array_;
      }
      continue;
    }
    buf_.append(piece.substr(run, i + 1 - run));
    run = i + 1;
    if (whole) {
      element(buf_, out);
      buf_.clear();
      ended_ = !array_;
    } else if (buf_.size() > kMaxSSEBuffer) {
      // Too long to hold: it passes unrestored, as an event stream's does.
      out.append(buf_);
      buf_.clear();
      passing_ = true;
    }
  }
  if (!passing_ && (!buf_.empty() || inString_)) {
    buf_.append(piece.substr(run));
  } else {
    out.append(piece.substr(run));
  }
  return out;
}

std::string JSONArrayRestorer::Final() {
  std::string out = slots_.flushAll(renderElement);
  out.append(buf_);
  buf_.clear();
  return out;
}

void JSONArrayRestorer::element(std::string_view bytes, std::string& out) {
  // As an event: what cannot hold a placeholder passes without being read.
  if (!slots_.holding() && (mapping_.Size() == 0 || !mayHoldPlaceholder(bytes))) {
    out.append(bytes);
    return;
  }
  std::optional<JSONValue> obj = decodeObject(bytes);
  if (!obj) {
    out.append(restoreBufferedJSON(bytes, mapping_));
    return;
  }
  // Its text parts with what earlier elements held, then every other member
  // a reply held whole would have restored.
  const bool slotsChanged = slots_.restore(*obj, "", bytes, out, renderElementBefore);
  const bool restChanged = restoreJSONValue(*obj, mapping_);
  if (slotsChanged || restChanged) {
    if (auto encoded = encodeJSONNoHTMLEscape(*obj); encoded.ok()) {
      out.append(*encoded);
      return;
    }
  }
  out.append(bytes);
}

}  // namespace tollvane::sanitizer
