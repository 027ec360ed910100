#include "cli/internal/tools/deepseek_harness_yaml.h"

#include <libfyaml.h>

#include <algorithm>
#include <cstring>

#include "base/gofmt.h"

namespace tollvane::tools::yamledit {

namespace {

// One parser event, copied out of libfyaml.
struct Event {
  fy_event_type type = FYET_NONE;
  size_t start = 0, end = 0;
  bool hasMarks = false;
  int column = 0;
  std::string text;
  fy_scalar_style style = FYSS_PLAIN;
  bool flow = false;
  std::string props;
};

void tokenRange(fy_token* t, size_t& lo, size_t& hi, bool& any) {
  if (!t) return;
  const fy_mark* a = fy_token_start_mark(t);
  const fy_mark* b = fy_token_end_mark(t);
  if (!a || !b) return;
  lo = any ? std::min(lo, a->input_pos) : a->input_pos;
  hi = any ? std::max(hi, b->input_pos) : b->input_pos;
  any = true;
}

std::string propsText(std::string_view text, fy_token* anchor, fy_token* tag) {
  size_t lo = 0, hi = 0;
  bool any = false;
  tokenRange(anchor, lo, hi, any);
  tokenRange(tag, lo, hi, any);
  if (!any || hi > text.size() || lo >= hi) return {};
  return std::string(text.substr(lo, hi - lo));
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
    n.props = e.props;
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
        n.plain = e.style == FYSS_PLAIN;
        n.block = e.style == FYSS_LITERAL || e.style == FYSS_FOLDED;
        n.null = n.plain && e.text.empty() && e.props.empty();
        if (n.null) n.start = n.end = lastEnd;
        if (n.block && n.end > n.start && n.end <= text.size() && text[n.end - 1] != '\n') {
          // A block scalar's end mark can stand on the indentation of the
          // next line; its text ends with the last line feed before that.
          size_t nl = text.rfind('\n', n.end - 1);
          if (nl != std::string_view::npos && nl >= n.start) n.end = nl + 1;
        }
        break;
      case FYET_ALIAS:
        n.kind = Node::Kind::Alias;
        n.value = e.text;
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
      default:
        break;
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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Words that a YAML reader (1.1 or 1.2) takes for null or a boolean.
bool reservedWord(std::string_view s) {
  static const char* words[] = {"~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE",
                                "yes", "Yes", "YES", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF",
                                "y", "Y", "n", "N", "=", "<<"};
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

std::string keyText(const Value& k) { return k.kind == Value::Kind::Raw ? k.text : scalarText(k.text); }

std::string inlineText(const Value& v) {
  switch (v.kind) {
    case Value::Kind::String: return scalarText(v.text);
    case Value::Kind::Raw: return v.text;
    case Value::Kind::Mapping: return (v.props.empty() ? "" : v.props + " ") + "{}";
    case Value::Kind::Sequence: return (v.props.empty() ? "" : v.props + " ") + "[]";
  }
  return {};
}

std::string emitItems(const Value& seq, int column);

// The lines of a mapping's pairs at `column`; the first line not indented.
std::string emitPairs(const Value& map, int column) {
  std::string out;
  bool first = true;
  for (const auto& [k, v] : map.pairs) {
    out += first ? "" : spaces(column);
    out += emitPair(k, v, column);
    first = false;
  }
  return out;
}

std::string emitItems(const Value& seq, int column) {
  std::string out;
  for (const Value& item : seq.items) {
    out += spaces(column) + "-";
    if (item.kind == Value::Kind::Mapping && !item.pairs.empty()) {
      out += " " + (item.props.empty() ? "" : item.props + "\n" + spaces(column + 2)) + emitPairs(item, column + 2);
    } else if (item.kind == Value::Kind::Sequence && !item.items.empty()) {
      out += (item.props.empty() ? "" : " " + item.props) + "\n" + emitItems(item, column + 2);
    } else {
      out += " " + inlineText(item) + "\n";
    }
  }
  return out;
}

size_t lineEndAfter(std::string_view text, size_t pos) {
  if (pos > text.size()) pos = text.size();
  if (pos > 0 && text[pos - 1] == '\n') return pos;
  size_t nl = text.find('\n', pos);
  return nl == std::string_view::npos ? text.size() : nl + 1;
}

Value nest(const std::vector<std::string>& path, size_t from, const Value& value) {
  Value v = value;
  for (size_t j = path.size(); j-- > from;) v = Value::map({{Value::str(path[j]), v}});
  return v;
}

std::string joinPath(const std::vector<std::string>& path, size_t upto) {
  std::string s;
  for (size_t j = 0; j <= upto && j < path.size(); ++j) s += (j ? "." : "") + path[j];
  return s;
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

base::Error pathError(const std::vector<std::string>& path, size_t upto) {
  std::string p = joinPath(path, upto);
  return base::Error::WithPayload(p + " must be a YAML mapping", PathError{p});
}

}  // namespace

const std::pair<Node, Node>* Node::find(std::string_view key) const {
  for (const auto& p : pairs) {
    if (p.first.kind == Kind::Scalar && p.first.value == key) return &p;
  }
  return nullptr;
}

bool Value::isKey(std::string_view k) const {
  return (kind == Kind::String && text == k) || (kind == Kind::Raw && decoded == k);
}

base::Result<Parsed> parse(std::string_view text) {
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
  while (fy_event* e = fy_parser_parse(parser)) {
    Event out;
    out.type = e->type;
    const fy_mark* a = fy_event_start_mark(e);
    const fy_mark* b = fy_event_end_mark(e);
    if (a && b) {
      out.hasMarks = true;
      out.start = a->input_pos;
      out.end = b->input_pos;
      out.column = a->column;
    }
    if (e->type == FYET_SCALAR) {
      size_t len = 0;
      const char* t = fy_token_get_text(e->scalar.value, &len);
      out.text.assign(t ? t : "", t ? len : 0);
      out.style = fy_token_scalar_style(e->scalar.value);
      out.props = propsText(text, e->scalar.anchor, e->scalar.tag);
    } else if (e->type == FYET_ALIAS) {
      size_t len = 0;
      const char* t = fy_token_get_text(e->alias.anchor, &len);
      out.text.assign(t ? t : "", t ? len : 0);
    } else if (e->type == FYET_MAPPING_START) {
      out.flow = e->mapping_start.mapping_start &&
                 fy_token_get_type(e->mapping_start.mapping_start) == FYTT_FLOW_MAPPING_START;
      out.props = propsText(text, e->mapping_start.anchor, e->mapping_start.tag);
    } else if (e->type == FYET_SEQUENCE_START) {
      out.flow = e->sequence_start.sequence_start &&
                 fy_token_get_type(e->sequence_start.sequence_start) == FYTT_FLOW_SEQUENCE_START;
      out.props = propsText(text, e->sequence_start.anchor, e->sequence_start.tag);
    }
    if (e->type == FYET_STREAM_END) ended = true;
    events.push_back(std::move(out));
    fy_parser_event_free(parser, e);
    if (ended) break;
  }
  const bool failed = fy_parser_get_stream_error(parser) || !ended;
  std::string message;
  if (failed) {
    void* it = nullptr;
    if (fy_diag_error* d = fy_diag_errors_iterate(diag, &it)) {
      message = base::goSprintf("yaml: line %d, column %d: %s", {d->line + 1, d->column + 1, d->msg ? d->msg : ""});
    } else {
      message = "yaml: invalid document";
    }
  }
  fy_parser_destroy(parser);
  fy_diag_destroy(diag);
  if (failed) return base::Error::New(message);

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

std::string emitPair(const Value& key, const Value& value, int column) {
  std::string out = keyText(key) + ":";
  if (value.kind == Value::Kind::Mapping && !value.pairs.empty()) {
    out += (value.props.empty() ? "" : " " + value.props) + "\n" + spaces(column + 2) + emitPairs(value, column + 2);
  } else if (value.kind == Value::Kind::Sequence && !value.items.empty()) {
    out += (value.props.empty() ? "" : " " + value.props) + "\n" + emitItems(value, column + 2);
  } else {
    out += " " + inlineText(value) + "\n";
  }
  return out;
}

Value fromNode(std::string_view text, const Node& node) {
  const std::string props = node.props.empty() ? "" : node.props + " ";
  switch (node.kind) {
    case Node::Kind::Alias: return Value::raw("*" + node.value);
    case Node::Kind::Scalar:
      if (node.null) return Value::raw("");
      if (node.block) return Value::raw(props + doubleQuoted(node.value));
      return Value::raw(props + std::string(text.substr(node.start, node.end - node.start)));
    case Node::Kind::Mapping: {
      Value v = Value::map({});
      v.props = node.props;
      for (const auto& [k, val] : node.pairs) {
        Value key = k.kind == Node::Kind::Scalar && !k.block
                        ? Value::raw(std::string(text.substr(k.start, k.end - k.start)), k.value)
                        : Value::raw(doubleQuoted(k.value), k.value);
        v.pairs.emplace_back(std::move(key), fromNode(text, val));
      }
      return v;
    }
    case Node::Kind::Sequence: {
      Value v = Value::seq({});
      v.props = node.props;
      for (const Node& item : node.items) v.items.push_back(fromNode(text, item));
      return v;
    }
  }
  return Value::raw("");
}

base::Error setInValue(Value& mapping, const std::vector<std::string>& path, const Value& value) {
  Value* cur = &mapping;
  for (size_t i = 0; i < path.size(); ++i) {
    auto it = std::find_if(cur->pairs.begin(), cur->pairs.end(), [&](const auto& p) { return p.first.isKey(path[i]); });
    if (it == cur->pairs.end()) {
      cur->pairs.emplace_back(Value::str(path[i]), nest(path, i + 1, value));
      return {};
    }
    if (i + 1 == path.size()) {
      it->second = value;
      return {};
    }
    if (it->second.kind != Value::Kind::Mapping) return pathError(path, i);
    cur = &it->second;
  }
  return {};
}

std::string emitDocument(const Value& root) { return emitPairs(root, 0); }

base::Result<std::string> setPath(std::string_view text, const Node& root, const std::vector<std::string>& path,
                                  const Value& value) {
  if (!root.isMapping() || path.empty()) return base::Error::New("yaml: root is not a mapping");
  std::string out(text);
  const Node* cur = &root;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto* pair = cur->find(path[i]);
    if (!pair) {
      if (cur->flow || cur->pairs.empty()) return base::Error::New("yaml: cannot insert into a flow mapping");
      const int col = cur->pairs.front().first.column;
      const size_t pos = lineEndAfter(text, cur->end);
      std::string add = (pos == text.size() && !text.empty() && text.back() != '\n') ? "\n" : "";
      add += spaces(col) + emitPair(Value::str(path[i]), nest(path, i + 1, value), col);
      return out.insert(pos, withLineEnds(text, add));
    }
    const Node& key = pair->first;
    const Node& val = pair->second;
    Value replacement;
    if (i + 1 == path.size()) {
      replacement = value;
    } else if (!val.isMapping()) {
      return pathError(path, i);
    } else if (!val.flow) {
      cur = &val;
      continue;
    } else {
      // A flow mapping on the way: this pair is written again in block form.
      replacement = fromNode(text, val);
      std::vector<std::string> rest(path.begin() + static_cast<long>(i) + 1, path.end());
      if (auto err = setInValue(replacement, rest, value)) {
        const PathError* pe = base::as<PathError>(err);
        return pathError(path, i + (pe ? static_cast<size_t>(std::count(pe->path.begin(), pe->path.end(), '.')) + 1 : 0));
      }
    }
    if (cur->flow) return base::Error::New("yaml: cannot replace inside a flow mapping");
    const size_t endPos = lineEndAfter(text, std::max(key.end, val.end));
    return out.replace(key.start, endPos - key.start,
                       withLineEnds(text, emitPair(Value::str(path[i]), replacement, key.column)));
  }
  return out;
}

base::Result<std::string> removeRootKey(std::string_view text, const Node& root, const std::string& key) {
  if (!root.isMapping() || root.flow) return base::Error::New("yaml: root is not a block mapping");
  const auto* pair = root.find(key);
  if (!pair) return std::string(text);
  size_t start = pair->first.start;
  size_t lineStart = text.rfind('\n', start == 0 ? 0 : start - 1);
  lineStart = (lineStart == std::string_view::npos || start == 0) ? 0 : lineStart + 1;
  if (text.substr(lineStart, start - lineStart).find_first_not_of(" \t") == std::string_view::npos) start = lineStart;
  const size_t endPos = lineEndAfter(text, std::max(pair->first.end, pair->second.end));
  std::string out(text);
  return out.erase(start, endPos - start);
}

}  // namespace tollvane::tools::yamledit
