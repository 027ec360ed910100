#include "sdk/sanitizer/stream_guard.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "base/gofmt.h"
#include "sdk/sanitizer/json_value.h"
#include "sdk/sanitizer/protocol.h"
#include "sdk/sanitizer/restore.h"

namespace tollvane::sanitizer {

namespace {

constexpr std::string_view kParseFailureSentence = "The model's tool call could not be parsed (retry also failed).";
constexpr std::size_t kMaxTokenRunes = 16;

bool isSpaceRune(char32_t r) { return u_isUWhiteSpace(static_cast<UChar32>(r)) != 0; }
bool isLetterRune(char32_t r) { return u_isalpha(static_cast<UChar32>(r)) != 0; }

// Unicode lower case, rune by rune; bytes that are not UTF-8 become U+FFFD.
std::string toLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
      ++i;
      continue;
    }
    const auto r = base::decodeRune(s, i);
    base::appendRune(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(r.rune))));
    i += r.size;
  }
  return out;
}

std::string_view trimUnicodeSpace(std::string_view s) {
  std::size_t begin = std::string_view::npos;
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto r = base::decodeRune(s, i);
    if (!isSpaceRune(r.rune)) {
      if (begin == std::string_view::npos) begin = i;
      end = i + r.size;
    }
    i += r.size;
  }
  return begin == std::string_view::npos ? std::string_view() : s.substr(begin, end - begin);
}

bool hasSpace(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto r = base::decodeRune(s, i);
    if (isSpaceRune(r.rune)) return true;
    i += r.size;
  }
  return false;
}

// A word of 1 to 16 runes holding at least one letter.
bool isToken(std::string_view word) {
  std::size_t runes = 0;
  bool letter = false;
  for (std::size_t i = 0; i < word.size();) {
    const auto r = base::decodeRune(word, i);
    if (++runes > kMaxTokenRunes) return false;
    letter = letter || isLetterRune(r.rune);
    i += r.size;
  }
  return runes > 0 && letter;
}

bool isStrippedPunct(char32_t r) {
  switch (r) {
    case '.':
    case ',':
    case ':':
    case ';':
    case '!':
    case '?':
    case '"':
    case '\'':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '<':
    case '>':
    case 0x3002:
    case 0xFF0C: return true;
    default: return false;
  }
}

std::string_view stripPunct(std::string_view w) {
  while (!w.empty()) {
    const auto r = base::decodeRune(w, 0);
    if (!isStrippedPunct(r.rune)) break;
    w.remove_prefix(r.size);
  }
  while (!w.empty()) {
    // The stripped characters are one byte, or three (U+3002, U+FF0C).
    if (isStrippedPunct(static_cast<unsigned char>(w.back())) && static_cast<unsigned char>(w.back()) < 0x80) {
      w.remove_suffix(1);
    } else if (w.size() >= 3 &&
               (w.substr(w.size() - 3) == "\xE3\x80\x82" || w.substr(w.size() - 3) == "\xEF\xBC\x8C")) {
      w.remove_suffix(3);
    } else {
      break;
    }
  }
  return w;
}

// The text lower-cased and cut into words at runs of white space, each word
// stripped of punctuation at both ends.
std::vector<std::string> words(std::string_view text) {
  const std::string lower = toLower(text);
  std::vector<std::string> out;
  std::string_view s = lower;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size()) {
      const auto r = base::decodeRune(s, i);
      if (!isSpaceRune(r.rune)) break;
      i += r.size;
    }
    if (i >= s.size()) break;
    std::size_t j = i;
    while (j < s.size()) {
      const auto r = base::decodeRune(s, j);
      if (isSpaceRune(r.rune)) break;
      j += r.size;
    }
    out.emplace_back(stripPunct(s.substr(i, j - i)));
    i = j;
  }
  return out;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// The trimmed line's lower-cased token when the line is a token standing
// alone, else nothing.
std::optional<std::string> standaloneToken(std::string_view line) {
  const std::string_view t = trimUnicodeSpace(line);
  if (t.empty() || hasSpace(t) || !isToken(t)) return std::nullopt;
  return toLower(t);
}

// The data lines of an event joined by "\n", and whether it had any.
std::optional<std::string> sseEventData(std::string_view event) {
  std::optional<std::string> data;
  for (std::string_view line : splitLines(event)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, 5) != "data:") continue;
    line.remove_prefix(5);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (data) {
      data->push_back('\n');
      data->append(line);
    } else {
      data.emplace(line);
    }
  }
  return data;
}

struct EventText {
  std::string type;
  std::string text;
  bool textDelta = false;
};

EventText claudeSSEEventText(std::string_view event) {
  EventText out;
  const auto data = sseEventData(event);
  if (!data) return out;
  auto decoded = decodeFirstJSON(*data);
  if (!decoded || !decoded->value.isObject()) return out;
  for (std::size_t i = decoded->end; i < data->size(); ++i)
    if (!std::strchr(" \t\r\n", (*data)[i])) return out;
  const JSONValue& obj = decoded->value;
  if (const auto* type = obj.find("type"); type && type->isString()) out.type = type->text;
  if (const auto* delta = obj.find("delta"); delta && delta->isObject()) {
    if (const auto* text = delta->find("text"); text && text->isString()) out.text = text->text;
    const auto* dtype = delta->find("type");
    out.textDelta = out.type == "content_block_delta" && dtype && dtype->isString() && dtype->text == "text_delta";
  }
  return out;
}

bool isBlankLine(std::string_view line) { return line == "\n" || line == "\r\n"; }

// Whether the markdown stripping keeps a line, given the fence state before
// it (empty outside a fence, else its three characters), which it updates:
// fence lines and the lines between them go, and so do indented code lines.
bool keptByStrip(std::string_view line, std::string& fence) {
  const std::string_view trimmed = trimUnicodeSpace(line);
  if (!fence.empty()) {
    if (trimmed.substr(0, 3) == fence) fence.clear();
    return false;
  }
  if (trimmed.substr(0, 3) == "```" || trimmed.substr(0, 3) == "~~~") {
    fence = std::string(trimmed.substr(0, 3));
    return false;
  }
  return line.substr(0, 4) != "    " && line.substr(0, 1) != "\t";
}

// The text without inline code spans: a backtick, no backtick or line feed,
// a backtick.
std::string removeInlineCode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '`') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '`' && text[j] != '\n') ++j;
      if (j < text.size() && text[j] == '`') {
        i = j + 1;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

}  // namespace

std::map<std::string, int> StandaloneLineTokens(std::string_view text) {
  std::map<std::string, int> counts;
  for (std::string_view line : splitLines(text))
    if (auto tok = standaloneToken(line)) ++counts[*tok];
  return counts;
}

int LongestTokenRun(std::string_view text) {
  int best = 0;
  int run = 0;
  std::string prev;
  for (auto& w : words(text)) {
    if (!isToken(w)) {
      run = 0;
      prev.clear();
      continue;
    }
    if (run > 0 && w == prev) {
      ++run;
    } else {
      run = 1;
      prev = std::move(w);
    }
    best = std::max(best, run);
  }
  return best;
}

int trailingTokenRun(std::string_view text) {
  const auto ws = words(text);
  int count = 0;
  for (std::size_t i = ws.size(); i-- > 0;) {
    if (!isToken(ws[i])) break;
    if (count > 0 && ws[i] != ws[i + 1]) break;
    ++count;
  }
  return count;
}

bool repeatedStandaloneLineDominatesTail(std::string_view text, int minCount) {
  const auto lines = splitLines(text);
  std::vector<std::optional<std::string>> tokens(lines.size());
  std::vector<bool> blank(lines.size());
  std::map<std::string, std::pair<int, std::size_t>> seen;  // count, first line
  for (std::size_t i = 0; i < lines.size(); ++i) {
    blank[i] = trimUnicodeSpace(lines[i]).empty();
    if (blank[i]) continue;
    tokens[i] = standaloneToken(lines[i]);
    if (!tokens[i]) continue;
    auto [it, fresh] = seen.try_emplace(*tokens[i], 0, i);
    ++it->second.first;
  }
  for (const auto& [tok, info] : seen) {
    if (info.first < minCount) continue;
    int visited = 0;
    int repeated = 0;
    for (std::size_t i = info.second; i < lines.size(); ++i) {
      if (blank[i]) continue;
      ++visited;
      if (tokens[i] && seen.at(*tokens[i]).first > 1) ++repeated;
    }
    if (visited > 0 && 2 * visited < 3 * repeated) return true;
  }
  return false;
}

bool LeakedToolMarkup(std::string_view text) {
  const std::size_t at = text.find("invoke name=\"");
  return at != std::string_view::npos && text.find("parameter name=", at) != std::string_view::npos;
}

bool claudeTextHasStrongPollution(std::string_view text) {
  return repeatedStandaloneLineDominatesTail(text, 3) || LongestTokenRun(text) > 4 || LeakedToolMarkup(text) ||
         text.find(kParseFailureSentence) != std::string_view::npos;
}

std::string stripClaudeGuardMarkdownCode(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::string fence;
  bool first = true;
  for (std::string_view line : splitLines(text)) {
    if (!keptByStrip(line, fence)) continue;
    if (!first) kept.push_back('\n');
    kept.append(line);
    first = false;
  }
  return removeInlineCode(kept);
}

bool claudeGuardApplies(bool armed, std::string_view rawPath, int status, std::string_view contentType) {
  if (!armed || status < 200 || status > 299 || !isSSEContentType(contentType)) return false;
  // The path as the relay reads it, the same one the request's protocol was
  // chosen by: "/v1/%6Dessages" is a messages request too.
  const auto path = protocolPath(rawPath);
  return path && path->starts_with("/v1/messages");
}

// The text tests of the guard over a block's text as it grows. The markdown
// code stripping works line by line (a fence's state is all that carries
// over), and so do the tests: complete lines are read once and remembered;
// only the unfinished last line is read again with each delta.
class GuardBlockText {
 public:
  std::size_t size() const { return size_; }

  void append(std::string_view text) {
    size_ += text.size();
    partial_.append(text);
    std::size_t start = 0;
    for (std::size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1)
      addRawLine(std::string_view(partial_).substr(start, nl - start));
    partial_.erase(0, start);
  }

  // The tests on the stripped text: strong pollution over the complete lines
  // (as each delta is checked), or over the whole text (as held deltas are).
  bool strong(bool wholeText) const {
    const View v = view();
    if (v.run.best > 4 || v.leaked || v.sentence) return true;
    return dominates(wholeText ? v.lines : v.complete, v);
  }

  // A word standing alone on two complete lines, or a run at the end.
  bool suspicious() const {
    const View v = view();
    if (v.run.run > 1) return true;
    for (int id : dup_)
      if (countIn(id, v.complete, v) > 1) return true;
    return false;
  }

 private:
  struct Line {
    bool blank = true;
    int token = -1;  // id of the token standing alone on it, or -1
  };
  struct Run {
    std::string prev;
    int run = 0;
    int best = 0;
  };
  // The stripped text: the kept complete lines, then the unfinished line
  // when it is kept. `lines` of them count in all; `complete` are those
  // before the last (the stripped text's lines that end in a line feed).
  struct View {
    std::size_t lines = 0;
    std::size_t complete = 0;
    std::optional<Line> partial;
    Run run;
    bool leaked = false;
    bool sentence = false;
  };

  static void feedRun(Run& r, std::string_view line) {
    for (auto& w : words(line)) {
      if (!isToken(w)) {
        r.run = 0;
        r.prev.clear();
        continue;
      }
      if (r.run > 0 && w == r.prev) {
        ++r.run;
      } else {
        r.run = 1;
        r.prev = std::move(w);
      }
      r.best = std::max(r.best, r.run);
    }
  }

  Line describe(std::string_view stripped) const {
    Line l;
    l.blank = trimUnicodeSpace(stripped).empty();
    if (auto tok = standaloneToken(stripped)) {
      auto it = ids_.find(*tok);
      l.token = it == ids_.end() ? -2 : it->second;  // -2: a token not seen on a complete line
    }
    return l;
  }

  void addRawLine(std::string_view raw) {
    if (!keptByStrip(raw, fence_)) return;
    const std::string s = removeInlineCode(raw);
    Line l;
    l.blank = trimUnicodeSpace(s).empty();
    if (auto tok = standaloneToken(s)) {
      auto [it, fresh] = ids_.try_emplace(*tok, static_cast<int>(counts_.size()));
      if (fresh) {
        counts_.push_back(0);
        first_.push_back(lines_.size());
      }
      l.token = it->second;
      if (++counts_[static_cast<std::size_t>(l.token)] == 2) dup_.push_back(l.token);
    }
    lines_.push_back(l);
    feedRun(run_, s);
    if (!invokeAt_) {
      if (const std::size_t i = s.find("invoke name=\""); i != std::string::npos) {
        invokeAt_ = true;
        leaked_ = leaked_ || s.find("parameter name=", i) != std::string::npos;
      }
    } else {
      leaked_ = leaked_ || s.find("parameter name=") != std::string::npos;
    }
    sentence_ = sentence_ || s.find(kParseFailureSentence) != std::string::npos;
  }

  View view() const {
    View v;
    v.run = run_;
    v.leaked = leaked_;
    v.sentence = sentence_;
    std::string fence = fence_;
    if (keptByStrip(partial_, fence)) {
      const std::string s = removeInlineCode(partial_);
      v.partial = describe(s);
      feedRun(v.run, s);
      if (invokeAt_) {
        v.leaked = v.leaked || s.find("parameter name=") != std::string::npos;
      } else if (const std::size_t i = s.find("invoke name=\""); i != std::string::npos) {
        v.leaked = v.leaked || s.find("parameter name=", i) != std::string::npos;
      }
      v.sentence = v.sentence || s.find(kParseFailureSentence) != std::string::npos;
    }
    v.lines = lines_.size() + (v.partial ? 1 : 0);
    v.complete = v.lines == 0 ? 0 : v.lines - 1;
    return v;
  }

  const Line& lineAt(std::size_t i, const View& v) const { return i < lines_.size() ? lines_[i] : *v.partial; }

  // How often token `id` stands alone among the first n lines of the view.
  int countIn(int id, std::size_t n, const View& v) const {
    int c = counts_[static_cast<std::size_t>(id)];
    // Complete lines from n on are left out (at most the last one); the
    // unfinished line is not in counts_ and is added when it lies before n.
    for (std::size_t i = n; i < lines_.size(); ++i)
      if (lines_[i].token == id) --c;
    if (v.partial && lines_.size() < n && v.partial->token == id) ++c;
    return c;
  }

  // repeatedStandaloneLineDominatesTail with minimum 3 over the first n
  // lines of the view.
  bool dominates(std::size_t n, const View& v) const {
    // A token line of the unfinished line that no complete line holds
    // counts once at most: below the minimum.
    std::vector<int> counts(counts_.size(), 0);
    bool any = false;
    for (int id : dup_) {
      counts[static_cast<std::size_t>(id)] = countIn(id, n, v);
      any = any || counts[static_cast<std::size_t>(id)] >= 3;
    }
    if (!any) return false;
    // Counts of every token within the n lines, for the "counted more than
    // once" test of the walk.
    const auto countOf = [&](int id) {
      if (id < 0) return 1;
      if (counts[static_cast<std::size_t>(id)] > 0) return counts[static_cast<std::size_t>(id)];
      return countIn(id, n, v);
    };
    for (int id : dup_) {
      if (counts[static_cast<std::size_t>(id)] < 3) continue;
      int visited = 0;
      int repeated = 0;
      for (std::size_t i = first_[static_cast<std::size_t>(id)]; i < n; ++i) {
        const Line& l = lineAt(i, v);
        if (l.blank) continue;
        ++visited;
        if (l.token != -1 && countOf(l.token) > 1) ++repeated;
      }
      if (visited > 0 && 2 * visited < 3 * repeated) return true;
    }
    return false;
  }

  std::size_t size_ = 0;
  std::string partial_;  // raw text after the last line feed
  std::string fence_;    // "```" or "~~~" while inside a fence
  std::vector<Line> lines_;
  std::map<std::string, int> ids_;
  std::vector<int> counts_;
  std::vector<std::size_t> first_;
  std::vector<int> dup_;  // tokens on two or more complete lines
  Run run_;
  bool invokeAt_ = false;
  bool leaked_ = false;
  bool sentence_ = false;
};

ClaudeStreamGuard::ClaudeStreamGuard() : block_(std::make_unique<GuardBlockText>()) {}
ClaudeStreamGuard::~ClaudeStreamGuard() = default;

std::string ClaudeStreamGuard::Write(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t room = kGuardMaxEvent - event_.size();
    const std::size_t nl = piece.find('\n');
    const std::size_t take = std::min(nl == std::string_view::npos ? piece.size() : nl + 1, room);
    event_.append(piece.substr(0, take));
    line_ += take;
    piece.remove_prefix(take);
    const bool lineDone = take > 0 && event_.back() == '\n';
    if (lineDone) {
      const std::string_view line = std::string_view(event_).substr(event_.size() - line_);
      line_ = 0;
      if (isBlankLine(line)) {
        consume(std::exchange(event_, {}));
        continue;
      }
    }
    if (event_.size() >= kGuardMaxEvent) {
      // An event this large goes on as it is; its remainder is read as the
      // next event.
      line_ = 0;
      consume(std::exchange(event_, {}));
    }
  }
  return std::exchange(pending_, {});
}

std::string ClaudeStreamGuard::Final() {
  if (!event_.empty()) {
    line_ = 0;
    consume(std::exchange(event_, {}));
  }
  if (pending_.empty() && !held_.empty() && !polluted_) flushHeld();
  // What is still held (a polluted block's remainder) never goes out.
  return std::exchange(pending_, {});
}

void ClaudeStreamGuard::consume(std::string event) {
  const EventText ev = claudeSSEEventText(event);
  if (ev.type == "content_block_stop") {
    if (!polluted_) flushHeld();
    held_.clear();
    heldBytes_ = 0;
    block_ = std::make_unique<GuardBlockText>();
    guardBlock_ = false;
    polluted_ = false;
  } else if (ev.type == "content_block_start") {
    flushHeld();
    block_ = std::make_unique<GuardBlockText>();
    guardBlock_ = true;
    polluted_ = false;
  }
  if (!ev.textDelta || !guardBlock_) {
    if (!held_.empty() && (ev.type.empty() || ev.type == "ping")) {
      hold(std::move(event));
      return;
    }
    if (!polluted_) flushHeld();
    pending_.append(event);
    return;
  }
  if (polluted_) return;
  if (block_->size() + ev.text.size() > kGuardMaxBlockText) {
    // The rest of a block this long passes unexamined.
    flushHeld();
    guardBlock_ = false;
    pending_.append(event);
    return;
  }
  block_->append(ev.text);
  if (block_->strong(false)) {
    held_.clear();
    heldBytes_ = 0;
    polluted_ = true;
    return;
  }
  if (block_->suspicious()) {
    hold(std::move(event));
    return;
  }
  if (!held_.empty()) {
    flushHeld();
    if (polluted_) return;
  }
  pending_.append(event);
}

void ClaudeStreamGuard::hold(std::string event) {
  if (heldBytes_ + event.size() > kGuardMaxHeld) {
    flushHeld();
    guardBlock_ = false;
    pending_.append(event);
    return;
  }
  heldBytes_ += event.size();
  held_.push_back(std::move(event));
}

void ClaudeStreamGuard::flushHeld() {
  if (!held_.empty() && !polluted_ && block_->strong(true)) {
    polluted_ = true;
    held_.clear();
    heldBytes_ = 0;
    return;
  }
  for (auto& e : held_) pending_.append(e);
  held_.clear();
  heldBytes_ = 0;
}

namespace {

class GuardedStream final : public base::http::ResponseStream {
 public:
  explicit GuardedStream(std::unique_ptr<base::http::ResponseStream> source) : source_(std::move(source)) {}
  int status() const override { return source_->status(); }
  const base::http::Headers& headers() const override { return source_->headers(); }
  const std::string& url() const override { return source_->url(); }
  void close() override {
    done_ = true;
    out_.clear();
    off_ = 0;
    source_->close();
  }

  base::Result<std::size_t> read(char* buf, std::size_t n) override {
    while (off_ == out_.size()) {
      out_.clear();
      off_ = 0;
      if (done_) {
        if (err_) return *err_;
        return std::size_t{0};
      }
      char chunk[16384];
      auto got = source_->read(chunk, sizeof chunk);
      if (!got || *got == 0) {
        if (!got) err_ = got.error();
        done_ = true;
        out_ = guard_.Final();
        continue;
      }
      out_ = guard_.Write(std::string_view(chunk, *got));
    }
    const std::size_t k = std::min(n, out_.size() - off_);
    std::memcpy(buf, out_.data() + off_, k);
    off_ += k;
    return k;
  }

 private:
  std::unique_ptr<base::http::ResponseStream> source_;
  ClaudeStreamGuard guard_;
  std::string out_;
  std::size_t off_ = 0;
  bool done_ = false;
  std::optional<base::Error> err_;
};

}  // namespace

std::unique_ptr<base::http::ResponseStream> claudeGuardStream(std::unique_ptr<base::http::ResponseStream> source) {
  return std::make_unique<GuardedStream>(std::move(source));
}

}  // namespace tollvane::sanitizer
