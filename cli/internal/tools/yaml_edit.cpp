#include "cli/internal/tools/yaml_edit.h"

#include <libfyaml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>

#include "base/gofmt.h"

namespace tollvane::tools::yamledit {

namespace {

// ---- reading ---------------------------------------------------------------

// One parser event, copied out of libfyaml.
struct Event {
  fy_event_type type = FYET_NONE;
  size_t start = 0, end = 0;
  bool hasMarks = false;
  int column = 0;
  std::string text;
  fy_scalar_style style = FYSS_PLAIN;
  bool flow = false;
  std::string anchor, tag;
  size_t propsStart = SIZE_MAX;  // first byte of the anchor or tag, if any
};

// A token's text, escapes and folding applied. Read chunk by chunk:
// fy_token_get_text caches the text in a buffer that some scalars never give
// back.
std::string tokenText(fy_token* t) {
  if (!t) return {};
  fy_token_iter* it = fy_token_iter_create(t);
  if (!it) return {};
  std::string out;
  int err = 0;
  for (const fy_iter_chunk* c = nullptr; (c = fy_token_iter_chunk_next(it, c, &err));) out.append(c->str, c->len);
  fy_token_iter_destroy(it);
  return out;
}

void props(Event& out, std::string_view text, fy_token* anchor, fy_token* tag) {
  out.anchor = tokenText(anchor);
  for (fy_token* t : {anchor, tag}) {
    const fy_mark* a = t ? fy_token_start_mark(t) : nullptr;
    const fy_mark* b = t ? fy_token_end_mark(t) : nullptr;
    if (!a || !b || b->input_pos > text.size() || a->input_pos >= b->input_pos) continue;
    // An anchor's token holds its name only; a tag's holds its "!".
    size_t from = a->input_pos;
    if (t == anchor && from > 0 && text[from - 1] == '&') --from;
    out.propsStart = std::min(out.propsStart, from);
    if (t == tag) out.tag = std::string(text.substr(a->input_pos, b->input_pos - a->input_pos));
  }
}

Node::Style styleOf(fy_scalar_style s) {
  switch (s) {
    case FYSS_SINGLE_QUOTED: return Node::Style::Single;
    case FYSS_DOUBLE_QUOTED: return Node::Style::Double;
    case FYSS_LITERAL: return Node::Style::Literal;
    case FYSS_FOLDED: return Node::Style::Folded;
    default: return Node::Style::Plain;
  }
}

// The column of text[pos] as the library counts columns: in characters from
// the start of the line.
int columnAt(std::string_view text, size_t pos) {
  size_t k = pos;
  while (k > 0 && text[k - 1] != '\n' && text[k - 1] != '\r') --k;
  int column = 0;
  for (; k < pos; k += base::decodeRune(text, k).size) ++column;
  return column;
}

struct Builder {
  std::string_view text;
  const std::vector<Event>& ev;
  size_t i = 0;
  size_t lastEnd = 0;

  Node node() {
    Node n;
    if (i >= ev.size()) return n;  // a stream that parsed is always balanced
    const Event& e = ev[i++];
    n.anchor = e.anchor;
    n.tag = e.tag;
    if (e.hasMarks) {
      n.start = e.start;
      n.end = e.end;
      n.column = e.column;
    } else {
      n.start = n.end = lastEnd;
    }
    switch (e.type) {
      case FYET_SCALAR:
        n.kind = Node::Kind::Scalar;
        n.value = e.text;
        n.style = styleOf(e.style);
        n.null = n.style == Node::Style::Plain && e.text.empty() && e.anchor.empty() && e.tag.empty();
        if (n.null) n.start = n.end = lastEnd;
        if (n.style == Node::Style::Single || n.style == Node::Style::Double) {
          // The marks stand inside the quotes.
          if (n.start > 0) --n.start, --n.column;
          if (n.end < text.size()) ++n.end;
        }
        if ((n.style == Node::Style::Literal || n.style == Node::Style::Folded) && n.end > n.start &&
            n.end <= text.size() && text[n.end - 1] != '\n') {
          // A block scalar's end mark can stand on the indentation of the
          // next line; its text ends with the last line feed before that.
          size_t nl = text.rfind('\n', n.end - 1);
          if (nl != std::string_view::npos && nl >= n.start) n.end = nl + 1;
        }
        break;
      case FYET_ALIAS:
        n.kind = Node::Kind::Alias;
        n.value = e.text;
        if (n.start > 0) --n.start, --n.column;  // the "*"
        break;
      case FYET_MAPPING_START:
        n.kind = Node::Kind::Mapping;
        n.flow = e.flow;
        while (i < ev.size() && ev[i].type != FYET_MAPPING_END) {
          Node k = node();
          Node v = node();
          n.pairs.emplace_back(std::move(k), std::move(v));
        }
        closeCollection(n);
        break;
      case FYET_SEQUENCE_START:
        n.kind = Node::Kind::Sequence;
        n.flow = e.flow;
        while (i < ev.size() && ev[i].type != FYET_SEQUENCE_END) n.items.push_back(node());
        closeCollection(n);
        break;
      default: break;
    }
    if (e.propsStart < n.start && !n.null) {
      n.column = columnAt(text, e.propsStart);
      n.start = e.propsStart;
    }
    lastEnd = std::max(lastEnd, n.end);
    return n;
  }

  void closeCollection(Node& n) {
    if (i >= ev.size()) return;
    const Event& end = ev[i++];
    if (n.flow && end.hasMarks) {
      n.end = end.end;
    } else if (!n.pairs.empty()) {
      n.end = std::max(n.pairs.back().first.end, n.pairs.back().second.end);
    } else if (!n.items.empty()) {
      n.end = n.items.back().end;
    }
  }
};

// The position of the first byte that does not start a valid UTF-8 sequence, or npos.
size_t invalidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const base::DecodedRune r = base::decodeRune(s, i);
    if (r.rune == 0xFFFD && r.size == 1) return i;
    i += r.size;
  }
  return std::string_view::npos;
}

// The position of a tab between a value indicator and a block indicator once
// a complex key may be open (as in "? a:\t-"), or npos. The library refuses
// such text, but releases one of its records twice on the way and crashes
// later. YAML allows no tab as indentation, so the text is refused before the
// library sees it. The check is lexical and errs towards refusing: any "?"
// that the library could take for a complex key, followed by a blank or a line
// break, counts, even in a comment or a quoted scalar. Texts without one, such
// as "a:\t|", are left to the library, which reads them well.
size_t tabBeforeBlockIndicator(std::string_view s) {
  // A blank, a line break or the end. Besides CR and LF the library takes
  // U+0085, U+2028 and U+2029 for line breaks in a YAML 1.1 document.
  const auto blankz = [&](size_t i) {
    if (i >= s.size()) return true;
    const std::string_view rest = s.substr(i);
    return rest[0] == ' ' || rest[0] == '\t' || rest[0] == '\n' || rest[0] == '\r' || rest.starts_with("\xc2\x85") ||
           rest.starts_with("\xe2\x80\xa8") || rest.starts_with("\xe2\x80\xa9");
  };
  bool complexKey = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '?' && blankz(i + 1)) complexKey = true;
    if (s[i] != ':' || !complexKey) continue;
    size_t j = i + 1;
    size_t tab = std::string_view::npos;
    for (; j < s.size() && (s[j] == ' ' || s[j] == '\t'); ++j) {
      if (s[j] == '\t' && tab == std::string_view::npos) tab = j;
    }
    if (tab != std::string_view::npos && j < s.size() &&
        (s[j] == '?' || s[j] == ':' || s[j] == '|' || s[j] == '>' || (s[j] == '-' && blankz(j + 1)))) {
      return tab;
    }
  }
  return std::string_view::npos;
}

base::Error positionError(std::string_view text, size_t pos, const std::string& what) {
  int line = 1;
  size_t lineStart = 0;
  for (size_t k = 0; k < pos && k < text.size(); ++k) {
    if (text[k] == '\n') ++line, lineStart = k + 1;
  }
  return base::Error::New(
      base::goSprintf("yaml: line %d, column %d: %s", {line, static_cast<int>(pos - lineStart) + 1, what}));
}

// ---- writing ---------------------------------------------------------------

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Words that a YAML reader (1.1 or 1.2) takes for null or a boolean.
bool reservedWord(std::string_view s) {
  static const char* words[] = {"~",   "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE",
                                "yes", "Yes",  "YES",  "no",   "No",   "NO",   "on",   "On",    "ON",    "off",
                                "Off", "OFF",  "y",    "Y",    "n",    "N",    "=",    "<<"};
  return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return s == w; });
}

bool plainSafe(std::string_view s) {
  if (s.empty() || reservedWord(s)) return false;
  const char first = s.front();
  // Numbers, infinities and dates start like this; so do indicators.
  if (isDigit(first) || std::strchr("+-.?:,[]{}#&*!|>'\"%@` \t", first)) return false;
  if (s.back() == ' ' || s.back() == '\t' || s.back() == ':') return false;
  for (size_t k = 0; k < s.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    if (c < 0x20 || c == 0x7f) return false;
    if (std::strchr(",[]{}", c)) return false;
    if (c == ':' && k + 1 < s.size() && (s[k + 1] == ' ' || s[k + 1] == '\t')) return false;
    if (c == '#' && k > 0 && (s[k - 1] == ' ' || s[k - 1] == '\t')) return false;
  }
  return true;
}

std::string doubleQuoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string spaces(int n) { return std::string(static_cast<size_t>(std::max(n, 0)), ' '); }

std::string anchorPrefix(const Value& v) { return v.anchor.empty() ? "" : "&" + v.anchor; }

std::string inlineText(const Value& v) {
  const std::string a = anchorPrefix(v);
  const std::string p = a.empty() ? "" : a + " ";
  switch (v.kind) {
    case Value::Kind::String: return p + scalarText(v.text);
    case Value::Kind::Mapping: return p + "{}";
    case Value::Kind::Sequence: return p + "[]";
  }
  return {};
}

std::string emitPair(const std::string& keyText, const Value& value, int column);

// The lines of a mapping's pairs at `column`; the first line not indented.
std::string emitPairs(const Value& map, int column) {
  std::string out;
  bool first = true;
  for (const auto& [k, v] : map.pairs) {
    out += first ? "" : spaces(column);
    out += emitPair(scalarText(k), v, column);
    first = false;
  }
  return out;
}

std::string emitItems(const Value& seq, int column) {
  std::string out;
  for (const Value& item : seq.items) {
    out += spaces(column) + "-";
    const std::string a = anchorPrefix(item);
    if (item.kind == Value::Kind::Mapping && !item.pairs.empty()) {
      out += " " + (a.empty() ? "" : a + "\n" + spaces(column + 2)) + emitPairs(item, column + 2);
    } else if (item.kind == Value::Kind::Sequence && !item.items.empty()) {
      out += (a.empty() ? "" : " " + a) + "\n" + emitItems(item, column + 2);
    } else {
      out += " " + inlineText(item) + "\n";
    }
  }
  return out;
}

// "key: value" lines; the first line is not indented, the following ones are
// indented for a key standing at `column`. Ends with "\n".
std::string emitPair(const std::string& keyText, const Value& value, int column) {
  std::string out = keyText + ":";
  const std::string a = anchorPrefix(value);
  if (value.kind == Value::Kind::Mapping && !value.pairs.empty()) {
    out += (a.empty() ? "" : " " + a) + "\n" + spaces(column + 2) + emitPairs(value, column + 2);
  } else if (value.kind == Value::Kind::Sequence && !value.items.empty()) {
    out += (a.empty() ? "" : " " + a) + "\n" + emitItems(value, column + 2);
  } else {
    out += " " + inlineText(value) + "\n";
  }
  return out;
}

// Lines written into a file follow its own line ends (CRLF when its first
// line ends so).
std::string withLineEnds(std::string_view text, std::string lines) {
  const size_t nl = text.find('\n');
  if (nl == std::string_view::npos || nl == 0 || text[nl - 1] != '\r') return lines;
  std::string out;
  out.reserve(lines.size() + lines.size() / 8);
  for (char c : lines) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// ---- editing ---------------------------------------------------------------

Value nest(const std::vector<std::string>& path, size_t from, const Value& value) {
  Value v = value;
  for (size_t j = path.size(); j-- > from;) v = Value::map({{path[j], v}});
  return v;
}

std::string joinPath(const std::vector<std::string>& path, size_t upto) {
  std::string s;
  for (size_t j = 0; j <= upto && j < path.size(); ++j) s += (j ? "." : "") + path[j];
  return s;
}

base::Error pathError(const std::vector<std::string>& path, size_t upto) {
  std::string p = joinPath(path, upto);
  return base::Error::WithPayload(p + " must be a YAML mapping", PathError{p});
}

base::Error refuse(const std::string& where, const std::string& why) {
  return base::Error::New("yaml: cannot change " + where + " by lines: " + why);
}

size_t lineStartOf(std::string_view text, size_t pos) {
  if (pos == 0) return 0;
  size_t nl = text.rfind('\n', pos - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

size_t lineEndAfter(std::string_view text, size_t pos) {
  if (pos > text.size()) pos = text.size();
  if (pos > 0 && text[pos - 1] == '\n') return pos;
  size_t nl = text.find('\n', pos);
  return nl == std::string_view::npos ? text.size() : nl + 1;
}

// Blanks, then at most a comment, up to the end of the line.
bool onlyCommentAfter(std::string_view rest) {
  size_t k = rest.find_first_not_of(" \t\r\n");
  return k == std::string_view::npos || rest[k] == '#';
}

// The whole lines of a pair in a block mapping, or a refusal: its key must
// start its line and nothing but a comment may follow its value.
base::Result<std::pair<size_t, size_t>> pairLines(std::string_view text, const std::pair<Node, Node>& pair,
                                                  const std::string& where) {
  const size_t ls = lineStartOf(text, pair.first.start);
  if (text.substr(ls, pair.first.start - ls).find_first_not_of(" ") != std::string_view::npos) {
    return refuse(where, "its key does not start its line");
  }
  const size_t end = std::max(pair.first.end, pair.second.end);
  const size_t le = lineEndAfter(text, end);
  if (!onlyCommentAfter(text.substr(end, le - end))) return refuse(where, "other text follows it on its line");
  return std::pair{ls, le};
}

// ---- checking the result ---------------------------------------------------

bool sameNode(const Node& a, const Node& b) {
  if (a.kind != b.kind || a.flow != b.flow || a.style != b.style || a.null != b.null || a.value != b.value ||
      a.anchor != b.anchor || a.tag != b.tag || a.pairs.size() != b.pairs.size() || a.items.size() != b.items.size()) {
    return false;
  }
  for (size_t k = 0; k < a.pairs.size(); ++k) {
    if (!sameNode(a.pairs[k].first, b.pairs[k].first) || !sameNode(a.pairs[k].second, b.pairs[k].second)) return false;
  }
  for (size_t k = 0; k < a.items.size(); ++k) {
    if (!sameNode(a.items[k], b.items[k])) return false;
  }
  return true;
}

bool isKey(const Node& n, std::string_view key) { return n.kind == Node::Kind::Scalar && n.value == key; }

bool holds(const Node& n, const Value& v) {
  if (n.anchor != v.anchor || !n.tag.empty()) return false;
  switch (v.kind) {
    case Value::Kind::String:
      return n.kind == Node::Kind::Scalar && !n.null && n.value == v.text &&
             (n.style == Node::Style::Plain || n.style == Node::Style::Double);
    case Value::Kind::Mapping:
      if (!n.isMapping() || n.pairs.size() != v.pairs.size()) return false;
      for (size_t k = 0; k < v.pairs.size(); ++k) {
        if (!isKey(n.pairs[k].first, v.pairs[k].first) || !holds(n.pairs[k].second, v.pairs[k].second)) return false;
      }
      return true;
    case Value::Kind::Sequence:
      if (n.kind != Node::Kind::Sequence || n.items.size() != v.items.size()) return false;
      for (size_t k = 0; k < v.items.size(); ++k) {
        if (!holds(n.items[k], v.items[k])) return false;
      }
      return true;
  }
  return false;
}

// Whether `after` is `before` with the edit made at path[i…] and nothing else.
bool editedAsMeant(const Node& before, const Node& after, const Edit& edit, size_t i) {
  if (!before.isMapping() || !after.isMapping() || before.flow != after.flow || before.anchor != after.anchor ||
      before.tag != after.tag) {
    return false;
  }
  const bool last = i + 1 == edit.path.size();
  const std::string& key = edit.path[i];
  size_t at = 0;
  bool found = false;
  for (const auto& p : before.pairs) {
    const bool match = isKey(p.first, key);
    if (match && last && edit.op == Edit::Op::Remove) continue;  // every copy goes
    if (at >= after.pairs.size() || !sameNode(p.first, after.pairs[at].first)) return false;
    const Node& now = after.pairs[at++].second;
    if (match && !found) {
      found = true;
      if (last ? !holds(now, edit.value) : !editedAsMeant(p.second, now, edit, i + 1)) return false;
    } else if (!sameNode(p.second, now)) {
      return false;
    }
  }
  if (!found && edit.op == Edit::Op::Set) {
    if (at + 1 != after.pairs.size() || !isKey(after.pairs[at].first, key)) return false;
    return holds(after.pairs[at].second, nest(edit.path, i + 1, edit.value));
  }
  return at == after.pairs.size();
}

// Every alias names an anchor defined before it.
bool aliasesResolve(const Node& n, std::set<std::string>& anchors) {
  if (n.kind == Node::Kind::Alias) return anchors.count(n.value) > 0;
  if (!n.anchor.empty() && n.kind == Node::Kind::Scalar) anchors.insert(n.anchor);
  // A collection's anchor is defined at its start, but using it inside itself
  // would be a cycle: define it only once its content has been read.
  for (const auto& [k, v] : n.pairs) {
    if (!aliasesResolve(k, anchors) || !aliasesResolve(v, anchors)) return false;
  }
  for (const auto& item : n.items) {
    if (!aliasesResolve(item, anchors)) return false;
  }
  if (!n.anchor.empty()) anchors.insert(n.anchor);
  return true;
}

base::Result<std::string> checked(const Node* beforeRoot, std::string after, const Edit& edit,
                                  const std::string& where) {
  auto parsed = parse(after);
  if (!parsed) return refuse(where, "the edited text does not read back (" + parsed.error().message() + ")");
  // No document at all reads as an empty mapping (what removing the last
  // pair leaves).
  Node empty;
  empty.kind = Node::Kind::Mapping;
  const Node* root = parsed->documents == 0 ? &empty : parsed->root ? &*parsed->root : nullptr;
  if (parsed->documents > 1 || !root || !editedAsMeant(beforeRoot ? *beforeRoot : empty, *root, edit, 0)) {
    return refuse(where, "the edited text does not read back as meant");
  }
  std::set<std::string> anchors;
  if (!aliasesResolve(*root, anchors)) return refuse(where, "an alias elsewhere uses an anchor inside it");
  return after;
}

}  // namespace

const std::pair<Node, Node>* Node::find(std::string_view key) const {
  for (const auto& p : pairs) {
    if (isKey(p.first, key)) return &p;
  }
  return nullptr;
}

base::Result<Parsed> parse(std::string_view text) {
  if (size_t bad = invalidUTF8(text); bad != std::string_view::npos) {
    return positionError(text, bad, "invalid UTF-8");
  }
  // YAML allows no NUL byte, and the library's parser crashes on some texts
  // that hold one: refuse it before the library sees it.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return positionError(text, nul, "NUL byte");
  }
  if (size_t tab = tabBeforeBlockIndicator(text); tab != std::string_view::npos) {
    return positionError(text, tab, "cannot use tab for indentation of block entry");
  }
  fy_diag_cfg dcfg;
  fy_diag_cfg_default(&dcfg);
  dcfg.fp = nullptr;
  fy_diag* diag = fy_diag_create(&dcfg);
  if (!diag) return base::Error::New("yaml: cannot create diagnostics");
  fy_diag_set_collect_errors(diag, true);
  fy_parse_cfg cfg{};
  cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET);
  cfg.diag = diag;
  fy_parser* parser = fy_parser_create(&cfg);
  if (!parser) {
    fy_diag_destroy(diag);
    return base::Error::New("yaml: cannot create parser");
  }
  fy_parser_set_string(parser, text.data(), text.size());

  std::vector<Event> events;
  bool ended = false;
  bool tooDeep = false;
  int depth = 0;
  while (fy_event* e = fy_parser_parse(parser)) {
    Event out;
    out.type = e->type;
    const fy_mark* a = fy_event_start_mark(e);
    const fy_mark* b = fy_event_end_mark(e);
    if (a && b && a->input_pos <= b->input_pos && b->input_pos <= text.size()) {
      out.hasMarks = true;
      out.start = a->input_pos;
      out.end = b->input_pos;
      out.column = a->column;
    }
    if (e->type == FYET_SCALAR) {
      out.text = tokenText(e->scalar.value);
      out.style = fy_token_scalar_style(e->scalar.value);
      props(out, text, e->scalar.anchor, e->scalar.tag);
    } else if (e->type == FYET_ALIAS) {
      out.text = tokenText(e->alias.anchor);
    } else if (e->type == FYET_MAPPING_START) {
      out.flow = e->mapping_start.mapping_start &&
                 fy_token_get_type(e->mapping_start.mapping_start) == FYTT_FLOW_MAPPING_START;
      props(out, text, e->mapping_start.anchor, e->mapping_start.tag);
    } else if (e->type == FYET_SEQUENCE_START) {
      out.flow = e->sequence_start.sequence_start &&
                 fy_token_get_type(e->sequence_start.sequence_start) == FYTT_FLOW_SEQUENCE_START;
      props(out, text, e->sequence_start.anchor, e->sequence_start.tag);
    }
    if (e->type == FYET_MAPPING_START || e->type == FYET_SEQUENCE_START) {
      tooDeep = tooDeep || ++depth > kMaxDepth;
    } else if (e->type == FYET_MAPPING_END || e->type == FYET_SEQUENCE_END) {
      --depth;
    }
    if (e->type == FYET_STREAM_END) ended = true;
    events.push_back(std::move(out));
    fy_parser_event_free(parser, e);
    if (ended || tooDeep) break;
  }
  const bool failed = fy_parser_get_stream_error(parser) || !ended;
  std::string message;
  if (tooDeep) {
    message = "yaml: nesting too deep";
  } else if (failed) {
    void* it = nullptr;
    if (fy_diag_error* d = fy_diag_errors_iterate(diag, &it)) {
      message = base::goSprintf("yaml: line %d, column %d: %s", {d->line + 1, d->column + 1, d->msg ? d->msg : ""});
    } else {
      message = "yaml: invalid document";
    }
  }
  fy_parser_destroy(parser);
  fy_diag_destroy(diag);
  if (tooDeep || failed) return base::Error::New(message);

  Parsed out;
  Builder b{text, events};
  while (b.i < events.size()) {
    if (events[b.i].type == FYET_DOCUMENT_START) {
      ++out.documents;
      ++b.i;
      if (b.i < events.size() && events[b.i].type != FYET_DOCUMENT_END) {
        Node n = b.node();
        if (out.documents == 1) out.root = std::move(n);
      }
      continue;
    }
    ++b.i;
  }
  return out;
}

std::string scalarText(std::string_view s) { return plainSafe(s) ? std::string(s) : doubleQuoted(s); }

base::Result<std::string> applyEdit(std::string_view text, const Edit& edit) {
  const auto& path = edit.path;
  if (path.empty()) return base::Error::New("yaml: empty key path");
  const std::string where = joinPath(path, path.size() - 1);
  auto parsed = parse(text);
  if (!parsed) return parsed.error();
  if (parsed->documents > 1) return base::Error::New("yaml: more than one document");
  // Lines are found by their line feeds; a carriage return alone also ends a
  // line in YAML.
  for (size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1)) {
    if (cr + 1 == text.size() || text[cr + 1] != '\n')
      return refuse(where, "the file ends lines with a bare carriage return");
  }

  if (parsed->documents == 0) {
    // Nothing but blanks and comments: the entry starts the document.
    if (edit.op == Edit::Op::Remove) return std::string(text);
    std::string out(text);
    if (!out.empty() && out.back() != '\n') out += withLineEnds(text, "\n");
    out += withLineEnds(text, emitPair(scalarText(path[0]), nest(path, 1, edit.value), 0));
    return checked(nullptr, std::move(out), edit, where);
  }
  if (!parsed->root || !parsed->root->isMapping()) return base::Error::New("yaml: the root is not a mapping");
  const Node& root = *parsed->root;

  // The value at each level on the way must be a mapping where it exists.
  const Node* cur = &root;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const auto* pair = cur->find(path[i]);
    if (!pair) break;
    if (!pair->second.isMapping()) return pathError(path, i);
    cur = &pair->second;
  }

  std::string out(text);
  cur = &root;
  for (size_t i = 0; i < path.size(); ++i) {
    const std::string at = i == 0 ? "the root mapping" : joinPath(path, i - 1);
    const bool last = i + 1 == path.size();
    const auto* pair = cur->find(path[i]);
    if (!pair && edit.op == Edit::Op::Remove) return std::string(text);
    if (cur->flow) return refuse(where, at + " is written in flow style");
    if (pair && !last) {
      cur = &pair->second;
      continue;
    }
    if (!pair) {
      // A new pair after the mapping's last line, at its keys' column.
      const size_t endPos = std::max(cur->pairs.back().first.end, cur->pairs.back().second.end);
      const size_t pos = lineEndAfter(text, endPos);
      if (!onlyCommentAfter(text.substr(endPos, pos - endPos))) return refuse(where, "other text ends " + at);
      const int col = cur->pairs.front().first.column;
      std::string add = (pos == text.size() && !text.empty() && text.back() != '\n') ? "\n" : "";
      add += spaces(col) + emitPair(scalarText(path[i]), nest(path, i + 1, edit.value), col);
      out.insert(pos, withLineEnds(text, add));
      return checked(&root, std::move(out), edit, where);
    }
    if (edit.op == Edit::Op::Remove) {
      // Every pair with the key goes, last first so earlier offsets hold.
      for (auto it = cur->pairs.rbegin(); it != cur->pairs.rend(); ++it) {
        if (!isKey(it->first, path[i])) continue;
        auto lines = pairLines(text, *it, where);
        if (!lines) return lines.error();
        out.erase(lines->first, lines->second - lines->first);
      }
      return checked(&root, std::move(out), edit, where);
    }
    // The pair's lines are written again; its key keeps its own spelling and
    // its value the anchor that other parts of the file may use.
    auto lines = pairLines(text, *pair, where);
    if (!lines) return lines.error();
    const Node& key = pair->first;
    std::string keyText(text.substr(key.start, key.end - key.start));
    if (keyText.find('\n') != std::string::npos || keyText.empty()) keyText = scalarText(path[i]);
    Value value = edit.value;
    value.anchor = pair->second.anchor;
    Edit meant = edit;
    meant.value = value;
    out.replace(key.start, lines->second - key.start, withLineEnds(text, emitPair(keyText, value, key.column)));
    return checked(&root, std::move(out), meant, where);
  }
  return std::string(text);
}

}  // namespace tollvane::tools::yamledit
