/*
 * Reads a transcript line by line, folds assistant records into replies by message id, marks each
 * reply weak or strong and reports where the first burst begins. LineScanner pushes each line's
 * values into RecordReader, which keeps only what detection needs; if that strict pass refuses a
 * line, readRecord parses it as a document and scans the dumped result instead. Replies are
 * classified only after the last line, because later records can still add text to an earlier
 * reply. The earliest strong reply or token cluster fixes the detection point, and the start then
 * moves back over weak neighbours.
 */
#include "cli/cmd/use/claude_pollution.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <unordered_map>

#include "base/gofmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "cli/cmd/use/claude_transcript.h"
#include "sdk/sanitizer/stream_guard.h"

namespace tollvane::cmd {

namespace fs = std::filesystem;

namespace {

// Counts only in a reply that stopped with "stop_sequence", and is searched for after code has
// been stripped, so quoting it in a code block does not mark a reply.
constexpr std::string_view kParseFailureNote = "The model's tool call could not be parsed (retry also failed).";
// 300 seconds in nanoseconds, the unit of the parsed timestamps it is compared with.
constexpr std::int64_t kPollutionWindowNanos = 300LL * 1000000000LL;
constexpr std::size_t kClusterSpan = 8;  // groups looked at, ending at the detection point
// Signed, because the walk back compares it with a difference of signed indexes. It is measured
// from the detection point: with that at 10, index 2 is the lowest one visited.
constexpr long kBackwardReach = 8;

// The members of one transcript line that detection reads.
struct TranscriptRecord {
  // An absent or null member keeps its default, so empty text and false flags also stand for "not
  // given".
  std::string type, timestamp, cwd;
  bool isSidechain = false, isMeta = false;
  std::string messageID, stopReason;
  std::string text;          // the message content's text
  // Kept apart from recordError because bad content matters only for the records whose text is
  // used, while a member of the wrong kind fails the whole line.
  base::Error contentError;  // why the content has no text
  base::Error recordError;   // a member of the wrong kind
};

// Reads a transcript line without building it as a document: only the
// members above are kept, and the content's text is assembled on the way.
class RecordReader {
 public:
  // With `contentOnly` the whole input is a message's content.
  RecordReader(TranscriptRecord& r, bool contentOnly) : r_(r) {
    // The seeded frame makes the first value arrive as the "content" member of a message. On an
    // empty stack it would be judged as a transcript line, where only an object or null is
    // accepted.
    if (contentOnly) stack_.push_back({Role::Message, Slot::Content});
  }

  bool null() { return value(Kind::Null); }
  bool boolean(bool v) {
    bool_ = v;
    return value(Kind::Bool);
  }
  // Only the first character is kept: no member that is read holds a number, and the content error
  // quotes just that character.
  bool number(char first) {
    first_ = first;
    return value(Kind::Number);
  }
  // The caller's buffer may be moved from, so its contents must not be relied on after this call.
  bool string(std::string& v) {
    str_ = &v;
    return value(Kind::String);
  }
  bool start_object() {
    // The value is filed while the enclosing frame is still on top, since both value() and
    // roleOf() read that frame's slot. Pushing first would file it under the new container.
    if (!value(Kind::Object)) return false;
    stack_.push_back({roleOf(Kind::Object), Slot::None});
    return stack_.size() <= static_cast<std::size_t>(base::kMaxJSONDepth);
  }
  bool end_object() {
    // A block's "type" and "text" can come in either order, so whether its text counts is decided
    // only when the object closes.
    if (stack_.back().role == Role::Block) endBlock();
    stack_.pop_back();
    return true;
  }
  bool start_array() {
    if (!value(Kind::Array)) return false;
    stack_.push_back({roleOf(Kind::Array), Slot::None});
    return stack_.size() <= static_cast<std::size_t>(base::kMaxJSONDepth);
  }
  bool end_array() {
    if (stack_.back().role == Role::Content) endContent();
    stack_.pop_back();
    return true;
  }
  bool key(const std::string& k) {
    Frame& f = stack_.back();
    // Without this reset the value of an unknown member would land in the slot of the member
    // before it.
    f.slot = Slot::None;
    switch (f.role) {
      case Role::Root:
        if (k == "type") f.slot = Slot::Type;
        else if (k == "timestamp") f.slot = Slot::Timestamp;
        else if (k == "cwd") f.slot = Slot::Cwd;
        else if (k == "isSidechain") f.slot = Slot::IsSidechain;
        else if (k == "isMeta") f.slot = Slot::IsMeta;
        else if (k == "message") f.slot = Slot::Message;
        break;
      case Role::Message:
        if (k == "id") f.slot = Slot::ID;
        else if (k == "stop_reason") f.slot = Slot::StopReason;
        else if (k == "content") f.slot = Slot::Content;
        break;
      case Role::Block:
        if (k == "type") f.slot = Slot::BlockType;
        else if (k == "text") f.slot = Slot::BlockText;
        break;
      // Objects below an ignored member keep Slot::None, so a nested "type" or "cwd" cannot
      // overwrite the record's own.
      default: break;
    }
    return true;
  }

 private:
  enum class Kind { Null, Bool, Number, String, Object, Array };
  enum class Role { Root, Message, Content, Block, Ignored };
  enum class Slot {
    None,
    Type,
    Timestamp,
    Cwd,
    IsSidechain,
    IsMeta,
    Message,
    ID,
    StopReason,
    Content,
    BlockType,
    BlockText,
    Element
  };
  // One open container: role says what its keys mean, slot says which member the next value
  // belongs to.
  struct Frame {
    Role role;
    Slot slot;
  };

  // Where the value now arriving goes: the member named last in the
  // enclosing object, or an element of the content array.
  Slot currentSlot() const {
    if (stack_.empty()) return Slot::None;
    const Frame& f = stack_.back();
    if (f.role == Role::Content) return Slot::Element;
    return f.slot;
  }

  // For {"message":{"content":[{"text":"a"}]}} the roles pushed are Root, Message, Content and
  // Block. It depends on the enclosing slot, so it must run before the new frame is pushed.
  Role roleOf(Kind k) const {
    if (stack_.empty()) return k == Kind::Object ? Role::Root : Role::Ignored;
    switch (currentSlot()) {
      case Slot::Message: return Role::Message;
      case Slot::Content: return k == Kind::Array ? Role::Content : Role::Ignored;
      case Slot::Element: return Role::Block;
      default: return Role::Ignored;
    }
  }

  void wrongKind(const char* member) {
    // The first mismatch is kept and reading goes on, so the rest of the line is still checked for
    // syntax.
    if (!r_.recordError) r_.recordError = base::errorf("json: member %q has the wrong type", {member});
  }
  void text(std::string& into, Kind k, const char* member) {
    if (k == Kind::String) into = std::move(*str_);
    else if (k != Kind::Null) wrongKind(member);
  }
  void flag(bool& into, Kind k, const char* member) {
    if (k == Kind::Bool) into = bool_;
    else if (k != Kind::Null) wrongKind(member);
  }

  bool value(Kind k) {
    // Only the outermost value of a line sees an empty stack; with contentOnly the seeded frame
    // stays until the end, so this branch is not taken.
    if (stack_.empty()) {
      // The line itself: an object, or null for an empty record.
      if (k != Kind::Object && k != Kind::Null)
        r_.recordError = base::Error::New("json: transcript line is not an object");
      return true;
    }
    switch (currentSlot()) {
      case Slot::Type: text(r_.type, k, "type"); break;
      case Slot::Timestamp: text(r_.timestamp, k, "timestamp"); break;
      case Slot::Cwd: text(r_.cwd, k, "cwd"); break;
      case Slot::IsSidechain: flag(r_.isSidechain, k, "isSidechain"); break;
      case Slot::IsMeta: flag(r_.isMeta, k, "isMeta"); break;
      case Slot::Message:
        if (k != Kind::Object && k != Kind::Null) wrongKind("message");
        break;
      case Slot::ID: text(r_.messageID, k, "id"); break;
      case Slot::StopReason: text(r_.stopReason, k, "stop_reason"); break;
      case Slot::Content: content(k); break;
      case Slot::Element:
        if (k != Kind::Object && k != Kind::Null) contentError("json: content block is not an object");
        // Cleared for each element, so a block lacking a "type" or "text" cannot inherit one from
        // the block before it.
        blockType_.clear();
        blockText_.clear();
        break;
      case Slot::BlockType: blockField(blockType_, k); break;
      case Slot::BlockText: blockField(blockText_, k); break;
      default: break;
    }
    return true;
  }

  void contentError(const std::string& msg) {
    if (!r_.contentError) r_.contentError = base::Error::New(msg);
  }
  void blockField(std::string& into, Kind k) {
    if (k == Kind::String) into = std::move(*str_);
    else if (k != Kind::Null) contentError("json: content block member has the wrong type");
  }

  void content(Kind k) {
    // A repeated "content" member replaces the text of the earlier one. For an array the text
    // stays empty here and is filled in by endContent().
    r_.text.clear();
    pieces_.clear();
    switch (k) {
      case Kind::Null:
      case Kind::Array: break;
      case Kind::String: r_.text = base::trimSpace(*str_); break;
      case Kind::Object: contentError("unsupported message content JSON type '{'"); break;
      case Kind::Bool:
        contentError(std::string("unsupported message content JSON type '") + (bool_ ? 't' : 'f') + "'");
        break;
      case Kind::Number: contentError(std::string("unsupported message content JSON type '") + first_ + "'"); break;
    }
  }
  void endBlock() {
    // Blocks of other types, such as tool results, and blank text add nothing. A message made only
    // of these therefore ends with empty text, which detection relies on when it counts user
    // turns.
    if (blockType_ == "text" && !isBlankTranscriptLine(blockText_)) pieces_.push_back(std::move(blockText_));
  }
  void endContent() {
    std::string joined;
    // Blocks are joined by a newline and trimmed as a whole: "a" and "b " become "a" and "b" on
    // two lines, so a word alone in its block stays alone on its line.
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (i) joined.push_back('\n');
      joined += pieces_[i];
    }
    r_.text = base::trimSpace(joined);
  }

  TranscriptRecord& r_;
  std::vector<Frame> stack_;
  // Points into the scanner's buffer and is meaningful only during the string() call that set it.
  std::string* str_ = nullptr;
  bool bool_ = false;
  char first_ = '0';
  std::string blockType_, blockText_;
  std::vector<std::string> pieces_;
};

// A strict JSON reader that hands each value to a RecordReader as it goes.
// It refuses what the document reader would repair (text that is not valid
// UTF-8, escapes of half a surrogate pair) as well as what is not JSON; the
// caller then asks the document reader for its verdict.
class LineScanner {
 public:
  LineScanner(std::string_view s, RecordReader& h) : s_(s), h_(h) {}

  bool run() {
    skipSpace();
    if (!value(0)) return false;
    skipSpace();
    // Anything but whitespace after the single value makes the line invalid.
    return i_ == s_.size();
  }

 private:
  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool value(int depth) {
    // The bound on depth limits the recursion through object() and array(), and the length check
    // must come before s_[i_] is read.
    if (i_ >= s_.size() || depth >= base::kMaxJSONDepth) return false;
    switch (s_[i_]) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return string() && h_.string(str_);
      case 't': return literal("true") && h_.boolean(true);
      case 'f': return literal("false") && h_.boolean(false);
      case 'n': return literal("null") && h_.null();
      default: return number();
    }
  }
  bool object(int depth) {
    ++i_;
    if (!h_.start_object()) return false;
    skipSpace();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return h_.end_object();
    }
    for (;;) {
      skipSpace();
      // A name is required after each comma as well, so {"a":1,} is refused. The key shares str_
      // with the values, so the handler has to use it before the next string is read.
      if (i_ >= s_.size() || s_[i_] != '"' || !string() || !h_.key(str_)) return false;
      skipSpace();
      if (i_ >= s_.size() || s_[i_] != ':') return false;
      ++i_;
      skipSpace();
      if (!value(depth)) return false;
      skipSpace();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == '}') {
        ++i_;
        return h_.end_object();
      }
      if (s_[i_++] != ',') return false;
    }
  }
  bool array(int depth) {
    ++i_;
    if (!h_.start_array()) return false;
    skipSpace();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return h_.end_array();
    }
    for (;;) {
      skipSpace();
      // After a comma a value must follow: in [1,] the bracket reaches number(), which finds no
      // digit and refuses it.
      if (!value(depth)) return false;
      skipSpace();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == ']') {
        ++i_;
        return h_.end_array();
      }
      if (s_[i_++] != ',') return false;
    }
  }
  // Checks the JSON number grammar without converting, so no magnitude can overflow. After a
  // leading 0 no further digit is taken: in [01] the 1 is left over, and array() refuses it for
  // being neither a comma nor a bracket.
  bool number() {
    const std::size_t start = i_;
    auto digits = [&] {
      const std::size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ > from;
    };
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    return h_.number(s_[start]);
  }
  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(std::size_t at, unsigned& out) {
    // Checked up front so the loop cannot run past the end; on failure `out` may be half built and
    // must not be used.
    if (at + 4 > s_.size()) return false;
    out = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
      const int h = hexValue(s_[k]);
      if (h < 0) return false;
      out = out * 16 + static_cast<unsigned>(h);
    }
    return true;
  }
  // Encodes one code point in one to four bytes; 0xE9 gives C3 A9. Surrogates must be dealt with
  // before the call, since they would be encoded like any other value below 0x10000.
  void appendUTF8(unsigned cp) {
    if (cp < 0x80) {
      str_.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      str_.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      str_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      str_.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      str_.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      str_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      str_.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      str_.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      str_.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      str_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  // The string at i_ (its opening quote) into str_.
  bool string() {
    str_.clear();
    ++i_;
    for (;;) {
      const std::size_t from = i_;
      // Plain ASCII is skipped over and copied as one slice; the scan stops at a quote, a
      // backslash, a control character or a byte outside ASCII.
      while (i_ < s_.size()) {
        const auto c = static_cast<unsigned char>(s_[i_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++i_;
      }
      str_.append(s_.data() + from, i_ - from);
      if (i_ >= s_.size()) return false;
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const base::DecodedRune d = base::decodeRune(s_, i_);
        // A valid sequence that starts with a byte of 0x80 or more has at least two bytes, so size
        // 1 here means invalid UTF-8.
        if (d.size == 1) return false;
        str_.append(s_.data() + i_, d.size);
        i_ += d.size;
        continue;
      }
      if (i_ + 1 >= s_.size()) return false;
      const char e = s_[i_ + 1];
      i_ += 2;
      switch (e) {
        case '"': str_.push_back('"'); break;
        case '\\': str_.push_back('\\'); break;
        case '/': str_.push_back('/'); break;
        case 'b': str_.push_back('\b'); break;
        case 'f': str_.push_back('\f'); break;
        case 'n': str_.push_back('\n'); break;
        case 'r': str_.push_back('\r'); break;
        case 't': str_.push_back('\t'); break;
        case 'u': {
          unsigned cp;
          if (!hex4(i_, cp)) return false;
          i_ += 4;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low;
            if (i_ + 6 > s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u' || !hex4(i_ + 2, low) || low < 0xDC00 ||
                low > 0xDFFF) {
              return false;
            }
            i_ += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          appendUTF8(cp);
          break;
        }
        default: return false;
      }
    }
  }

  std::string_view s_;
  RecordReader& h_;
  std::size_t i_ = 0;
  std::string str_;
};

// On false the record may already be partly filled, so the caller must not use it.
bool saxRead(std::string_view line, TranscriptRecord& r, bool contentOnly) {
  RecordReader reader(r, contentOnly);
  return LineScanner(line, reader).run();
}

// One line read as Claude Code's own reader does: text that is not valid
// UTF-8 is repaired rather than refused, so such a line goes through the
// document reader, whose verdict counts.
base::Result<TranscriptRecord> readRecord(std::string_view line, bool contentOnly = false) {
  TranscriptRecord r;
  if (saxRead(line, r, contentOnly)) return r;
  auto doc = base::parseJSON(line);
  if (!doc) return doc.error();
  // Drops what the refused pass had stored, or the second pass would add to it and keep its
  // errors.
  r = TranscriptRecord{};
  // The dump writes a replacement character for bytes that are not UTF-8, so the strict scanner
  // can read its output.
  if (!saxRead(doc->dump(-1, ' ', false, base::ojson::error_handler_t::replace), r, contentOnly))
    return base::Error::New("invalid JSON");
  return r;
}

// Token counts alone make a reply strong only with one of these stop reasons, and only such
// replies take part in a cluster.
bool isToolStop(const claudeAssistantGroup& g) { return g.stopReason == "tool_use" || g.stopReason == "stop_sequence"; }

// Zero for an empty map, which is below the thresholds used here.
int maxCount(const std::map<std::string, int>& counts) {
  int m = 0;
  for (const auto& [_, n] : counts) m = std::max(m, n);
  return m;
}

}  // namespace

std::string stripClaudeMarkdownCode(std::string_view text) { return sanitizer::stripClaudeGuardMarkdownCode(text); }

base::Result<std::string> claudeTextContent(std::string_view rawContent) {
  const std::string trimmed = base::trimSpace(rawContent);
  if (trimmed.empty() || trimmed == "null") return std::string();
  auto read = readRecord(trimmed, true);
  if (!read) return read.error();
  // Content of an unsupported kind is an error here, unlike in detection, which passes over it for
  // records whose text it does not use.
  if (read->contentError) return read->contentError;
  return read->text;
}

// Overwrites loneTokens, weak and strong from the reply's text and stop reason, so both must be
// complete. Code is stripped first so that repeated words in a listing do not count.
void classifyClaudeAssistantGroup(claudeAssistantGroup& g) {
  const std::string s = stripClaudeMarkdownCode(g.text);
  g.loneTokens = sanitizer::StandaloneLineTokens(s);
  const int maxLone = maxCount(g.loneTokens);
  const int run = sanitizer::LongestTokenRun(s);
  const bool parseFailureNote = g.stopReason == "stop_sequence" && s.find(kParseFailureNote) != std::string::npos;
  // A word alone on two lines, or four in a row, is weak. Three lines or a run of five makes the
  // reply strong too, if it ended in a tool stop. Leaked markup can make a reply strong without
  // being weak.
  g.weak = maxLone > 1 || run > 3;
  g.strong = sanitizer::LeakedToolMarkup(s) || parseFailureNote || (isToolStop(g) && (maxLone > 2 || run > 4));
}

bool claudeGroupsSharePollutionWindow(const claudeAssistantGroup& a, const claudeAssistantGroup& b) {
  if (a.userTurn != b.userTurn) return false;
  const auto ta = base::parseRFC3339Nanos(a.timestamp);
  const auto tb = base::parseRFC3339Nanos(b.timestamp);
  // The order matters: `a` must not be later than `b`. A timestamp that cannot be parsed shares a
  // window with nothing, not even itself.
  if (!ta || !tb || *ta > *tb) return false;
  // The limit is inclusive: 12:00:00 and 12:05:00 still share a window.
  return *tb - *ta <= kPollutionWindowNanos;
}

// Looks for repetition spread over several replies, each perhaps too mild alone. Returns the first
// reply that takes part, or nothing; `b` must be a valid index.
std::optional<std::size_t> claudeStandaloneClusterStart(const std::vector<claudeAssistantGroup>& groups,
                                                        std::size_t b) {
  // With b = 10 the span is 3 to 10. For b below 7 it starts at 0, which also avoids unsigned
  // wraparound.
  const std::size_t from = b >= kClusterSpan - 1 ? b - (kClusterSpan - 1) : 0;
  auto takesPart = [&](std::size_t i) {
    return claudeGroupsSharePollutionWindow(groups[i], groups[b]) && isToolStop(groups[i]);
  };
  // First pass: only a token repeated inside at least one reply qualifies. A word standing once in
  // each of three replies is ordinary text.
  std::set<std::string> repeated;
  for (std::size_t i = from; i <= b; ++i) {
    if (!takesPart(i)) continue;
    for (const auto& [token, n] : groups[i].loneTokens) {
      if (n > 1) repeated.insert(token);
    }
  }
  std::map<std::string, int> totals;
  std::optional<std::size_t> start;
  int hits = 0;
  // Second pass: a qualifying token counts even where it stands once, so the start can lie before
  // the reply that repeated it.
  for (std::size_t i = from; i <= b; ++i) {
    if (!takesPart(i) || groups[i].loneTokens.empty()) continue;
    bool hit = false;
    for (const auto& [token, n] : groups[i].loneTokens) {
      if (!repeated.count(token)) continue;
      totals[token] += n;
      hit = true;
    }
    if (!hit) continue;
    ++hits;
    if (!start) start = i;
  }
  // Counts of 2 and 1 for the same token in two replies give 2 hits and a total of 3, a cluster. A
  // single reply, or two different tokens with a total of 2 each, is not enough.
  if (hits >= 2 && maxCount(totals) > 2) return start;
  return std::nullopt;
}

base::Result<std::optional<claudeSessionPollution>> detectClaudeSessionPollution(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::errorf("open %s: cannot read the transcript", {path.string()});
  std::vector<claudeAssistantGroup> groups;
  std::unordered_map<std::string, std::size_t> byID;
  std::string sessionCWD;
  int userTurn = 0;
  TranscriptLines lines(in);
  long long number = 0;
  for (std::string_view line; lines.next(line);) {
    // Blank lines are counted too, so the reported number is the line's real position in the file.
    ++number;
    if (isBlankTranscriptLine(line)) continue;
    auto rec = readRecord(line);
    // Turns a member of the wrong kind into a failed read, so both cases end in the same error
    // below.
    if (rec && rec->recordError) rec = rec->recordError;
    if (!rec) return base::errorf("parse Claude transcript line %d: %w", {number, rec.error()});
    if (rec->isSidechain) continue;
    if (sessionCWD.empty()) sessionCWD = rec->cwd;
    const bool user = rec->type == "user";
    if ((user && !rec->isMeta) || rec->type == "assistant") {
      if (rec->contentError) {
        return base::errorf("parse Claude transcript line %d message content: %w", {number, rec->contentError});
      }
    }
    if (user) {
      // User records without text, such as those carrying only tool results, do not open a new
      // turn, so replies around a tool call stay in one window.
      if (!rec->isMeta && !rec->text.empty()) ++userTurn;
      continue;
    }
    if (rec->type != "assistant") continue;
    // A record without an id forms a reply of its own, named like "line:12".
    const std::string id = rec->messageID.empty() ? "line:" + std::to_string(number) : rec->messageID;
    // The map holds indexes, not references, because the vector moves its elements when it grows.
    // Line, time and turn come from the reply's first record.
    auto [it, created] = byID.try_emplace(id, groups.size());
    if (created) {
      claudeAssistantGroup g;
      g.messageID = id;
      g.firstLine = number;
      g.timestamp = rec->timestamp;
      g.userTurn = userTurn;
      groups.push_back(std::move(g));
    }
    claudeAssistantGroup& g = groups[it->second];
    // The first stop reason that is not empty wins.
    if (g.stopReason.empty()) g.stopReason = rec->stopReason;
    if (!rec->text.empty()) {
      if (!g.text.empty()) g.text.push_back('\n');
      g.text += rec->text;
    }
  }
  // A failed read must not be judged as a shorter but complete transcript.
  if (lines.error()) return lines.error();

  for (auto& g : groups) classifyClaudeAssistantGroup(g);

  std::optional<std::size_t> point, clusterStart;
  // The earliest point wins, and a strong reply is taken before a cluster is looked for, so
  // clusterStart is set only when a cluster decided.
  for (std::size_t b = 0; b < groups.size() && !point; ++b) {
    if (groups[b].strong) {
      point = b;
    } else if (auto start = claudeStandaloneClusterStart(groups, b)) {
      point = b;
      clusterStart = start;
    }
  }
  if (!point) return std::optional<claudeSessionPollution>();
  const std::size_t b = *point;
  std::size_t c = clusterStart && *clusterStart < b ? *clusterStart : b;

  int gap = 0;
  // With c and b at 6, weak replies at 5 and 3 and a normal one at 4, the start becomes 3. One
  // normal reply is bridged, two in a row end the walk. Window and reach are measured from b, not
  // from the moving start.
  for (long l = static_cast<long>(c) - 1; l >= 0 && static_cast<long>(b) - l <= kBackwardReach; --l) {
    const claudeAssistantGroup& g = groups[static_cast<std::size_t>(l)];
    if (!claudeGroupsSharePollutionWindow(g, groups[b])) break;
    if (g.weak) {
      c = static_cast<std::size_t>(l);
      gap = 0;
    } else if (++gap > 1) {
      break;
    }
  }

  claudeSessionPollution p;
  p.FirstLine = groups[c].firstLine;
  p.FirstMessageID = groups[c].messageID;
  p.FirstTimestamp = groups[c].timestamp;
  p.SessionCWD = sessionCWD;
  std::size_t last = b;
  bool anyPolluted = false;
  // Runs to the end of the transcript, not just to the detection point, so a later relapse is
  // counted and moves `last` on.
  for (std::size_t i = c; i < groups.size(); ++i) {
    if (!groups[i].weak && !groups[i].strong) continue;
    ++p.AffectedMessages;
    last = i;
    anyPolluted = true;
  }
  if (!anyPolluted) last = b;
  // Recovery needs at least three replies after the last bad one and a later user turn. Of 10
  // replies, a last bad one at index 6 leaves 3 and can pass; at 7 it leaves 2 and cannot.
  p.SelfRecovered = groups.size() - 1 - last >= 3 && groups.back().userTurn > groups[last].userTurn;
  return std::optional<claudeSessionPollution>(std::move(p));
}

}  // namespace tollvane::cmd
