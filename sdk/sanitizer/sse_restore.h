// Restoring placeholders in an event-stream reply as it streams. A
// placeholder may be split across deltas: the unfinished beginning at the
// end of a text field is held back until the next delta of the same field
// completes it. Events that need no change pass byte for byte as soon as
// they are complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/sanitizer/json_value.h"
#include "sdk/sanitizer/mapping.h"

namespace tollvane::sanitizer {

// The longest held tail per slot, and the longest stretch without an event
// boundary that is buffered before it is passed on unrestored.
inline constexpr std::size_t kMaxHeldTail = 1024;
inline constexpr std::size_t kMaxSSEBuffer = 4 * 1024 * 1024;
// The most a stream's held texts keep, with the events they are rendered
// from: enough for one event of the longest buffered with its tail. A text
// that would go beyond goes out whole, its placeholder cut as it came.
inline constexpr std::size_t kMaxHeldBytes = 2 * kMaxSSEBuffer;

// The text fields of a stream's delta events, restored across events: the
// unfinished start of a placeholder at the end of one event's text is held
// until the next text of the same slot completes it. A Gemini candidate is
// one slot whatever part its text comes in, so a placeholder cut between two
// parts of a chunk, or across chunks whose part index shifted, is joined;
// what ends its run of text (a part that is no text, a thought followed by
// the answer or the reverse, the candidate's end) puts a held text out in
// its place. What frames an event (an event stream's lines, a JSON array's
// commas) is its user's: it renders a held text, flushed as an extra event,
// from the event data given.
class SlotTexts {
 public:
  // Renders the data of an extra event (compact JSON), with its name.
  using Render = std::string (*)(std::string_view name, std::string_view data);

  explicit SlotTexts(const Mapping& mapping) : mapping_(mapping) {}
  bool holding() const { return !held_.empty(); }
  // Restores the text fields of a decoded event in place, holding the
  // unfinished placeholders at their ends; true when any field changed.
  // `name` and `data` (the event as it came) make a held text's extra event.
  // A text held from an earlier event whose run this event ends goes out
  // before it: its extra event, rendered by `before`, is appended to
  // `preceding`.
  bool restore(JSONValue& obj, std::string_view name, std::string_view data, std::string& preceding, Render before);
  // The extra event for the text held under `key`, or nothing.
  std::string flushBlock(std::int64_t key, Render render);
  // Those of every key, in ascending order.
  std::string flushAll(Render render);

 private:
  // A slot's held text, and the event it was cut from: its name, its data
  // as it came (shared by the slots of that event) and the slot's position
  // among the event's. Rendered only when the held text is flushed, which
  // is rare, so the event is decoded again then.
  struct Held {
    std::string text;
    bool thought = false;  // cut from a Gemini thought
    std::string name;
    std::shared_ptr<const std::string> data;
    std::size_t ordinal = 0;
    // While its own event is restored: the field it was cut from, where it
    // goes back when the event ends its run; whether that field came with
    // the text it would then hold, and whether it was changed by the cut.
    JSONValue* origin = nullptr;
    bool whole = false;
    bool originChanged = false;
    std::size_t cost() const { return text.size() + data->size(); }
  };
  std::string render(const Held& held, Render as) const;
  // Forgets a held text, handing it back.
  std::string drop(std::map<std::int64_t, Held>::iterator it);

  const Mapping& mapping_;
  std::map<std::int64_t, Held> held_;
  std::size_t heldBytes_ = 0;  // the cost of every held text, each counting its event
};

// One per streamed response, fed in order from one task. The mapping must
// outlive it.
class SSERestorer {
 public:
  explicit SSERestorer(const Mapping& mapping) : mapping_(mapping), slots_(mapping) {}
  SSERestorer(const SSERestorer&) = delete;
  SSERestorer& operator=(const SSERestorer&) = delete;

  // The bytes to send now for the next piece of the body (possibly none).
  std::string Write(std::string_view piece);
  // The same, told as stretches to send in order: views of the piece itself
  // (the events that pass as they came) and of the restorer's own bytes,
  // which last until its next call.
  void WriteParts(std::string_view piece, std::vector<std::string_view>& parts);
  // Called once after the body ended: held tails as extra events, then any
  // unfinished event as it came.
  std::string Final();

 private:
  // Appends what goes out for one whole event.
  void processRawEvent(std::string_view event, std::string& out);
  std::string processEvent(std::string_view name, std::string_view data, std::string_view event);
  std::string flushBlock(std::int64_t key);
  std::string flushAll();

  // A stretch of what WriteParts() gives: of the piece, or of own_.
  struct Stretch {
    bool own = false;
    std::size_t at = 0, size = 0;
  };

  const Mapping& mapping_;
  std::string buf_;  // the start of an event that has not ended yet
  std::string own_;  // the bytes of the last WriteParts() that are not the piece's
  std::vector<Stretch> stretches_;
  SlotTexts slots_;
};

// Restores a stream of JSON values sent as one JSON array in pieces (Gemini's
// streamGenerateContent without "alt=sse"): each element is restored as an
// event of a stream is, as soon as it is whole, held placeholder starts and
// all; what lies between elements passes as it came. A held text that no
// text continues goes out as an extra element, ahead of the element that
// ends its run or before the array's end. A body that is no array is
// restored whole at its end.
class JSONArrayRestorer {
 public:
  explicit JSONArrayRestorer(const Mapping& mapping) : mapping_(mapping), slots_(mapping) {}
  JSONArrayRestorer(const JSONArrayRestorer&) = delete;
  JSONArrayRestorer& operator=(const JSONArrayRestorer&) = delete;

  std::string Write(std::string_view piece);
  std::string Final();

 private:
  void element(std::string_view bytes, std::string& out);

  const Mapping& mapping_;
  SlotTexts slots_;
  std::string buf_;  // the element begun and not yet ended
  int depth_ = 0;    // of the byte read last, counted from outside the array
  bool inString_ = false, escaped_ = false;
  bool started_ = false;  // the body's first value has begun
  bool array_ = false;    // and it is an array
  bool ended_ = false;    // the array has ended
  bool passing_ = false;  // an element too long to hold passes as it came
};

// End of the first event in `bytes` (after its blank line), or -1.
std::int64_t nextEventBoundary(std::string_view bytes);

// "event: <name>\n" when there is a name, then "data: <data>\n\n".
std::string renderEvent(std::string_view name, std::string_view data);

// A number's integer value from its base-10 text; 0 for anything else.
std::int64_t jsonInt(const JSONValue* value);

}  // namespace tollvane::sanitizer
