/*
 * Turns agent output into a bounded record of live activity and, separately, into token and cost
 * figures. For activity, read_transcript_line parses a line and lets the codex or claude reader
 * change a copy of the record through record_activity and complete_activity; finish_activity later
 * settles what still runs. The record has two lists: `entries` is the short visible one, while
 * `open` remembers running entries by id after they have dropped out of view. Details pass through
 * activity_detail, which redacts and shortens them. usage_totals walks the JSON in the output and
 * keeps the largest value found for each figure.
 */
#include "desktop/src/benchmark/transcript.h"

#include <cmath>
#include <limits>

#include "base/gofmt.h"
#include "base/strings.h"
#include "desktop/src/redact/redact.h"

namespace tollvane::desktop::benchmark {

namespace {

constexpr std::size_t kVisibleEntries = 5;
constexpr std::size_t kOpenEntries = 32;
constexpr std::size_t kDetailChars = 240;
constexpr int kMaxLineDepth = 128;
constexpr std::string_view kJoin = " \xC2\xB7 ";  // " · "

bool isUnicodeSpace(char32_t r) {
  switch (r) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    // U+2000 to U+200A are the spaces of fixed width; the zero-width space U+200B lies just
    // outside and stays in the text.
    default: return r >= 0x2000 && r <= 0x200A;
  }
}

void bump(ActivityCounts& c, ActivityKind k) {
  // The kind's numeric value is the index, so this order must match the enumerators of
  // ActivityKind, and a new kind needs a slot here.
  std::uint32_t* slots[] = {&c.analysis, &c.reads, &c.searches, &c.edits, &c.commands, &c.tools};
  auto& v = *slots[static_cast<std::size_t>(k)];
  // The count stays at its maximum instead of wrapping to zero.
  if (v != std::numeric_limits<std::uint32_t>::max()) ++v;
}

void keepLast(std::vector<ActivityEntry>& v, std::size_t n) {
  if (v.size() > n) v.erase(v.begin(), v.end() - static_cast<std::ptrdiff_t>(n));
}

// A scalar has depth 0, [] has 1 and [[1]] has 2. Once the limit is passed the remaining siblings
// are skipped, so a result above `limit` only says "too deep" and is not the exact depth.
int depthOf(const base::ojson& v, int limit) {
  if (!v.is_structured()) return 0;
  int d = 0;
  for (const auto& e : v) {
    d = std::max(d, depthOf(e, limit));
    if (d > limit) break;
  }
  return d + 1;
}

std::optional<base::ojson> parseLine(std::string_view line) {
  auto doc = base::parseJSON(line);
  if (!doc) return std::nullopt;
  // 128 nested levels pass and 129 are refused. This also bounds the recursion of collect_usage,
  // which gets its documents from here.
  if (depthOf(*doc, kMaxLineDepth) > kMaxLineDepth) return std::nullopt;
  return std::move(*doc);
}

// Gives null for a value that is not an object, so callers can ask any element without checking
// its type first. A key whose value is JSON null still gives a pointer.
const base::ojson* field(const base::ojson& o, const char* key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}
std::optional<std::string> text(const base::ojson& o, const char* key) {
  auto f = field(o, key);
  if (!f || !f->is_string()) return std::nullopt;
  return f->get<std::string>();
}

// The path's text relative to the work tree, before the detail rules.
std::optional<std::string> relativeText(std::string_view path, const fs::path& workTree) {
  fs::path p{std::string(path)};
  auto wt = workTree.begin();
  auto pi = p.begin();
  for (; wt != workTree.end() && pi != p.end(); ++wt, ++pi)
    if (*wt != *pi) break;
  if (p.is_absolute() && wt == workTree.end()) {
    fs::path rest;
    for (; pi != p.end(); ++pi) rest /= *pi;
    auto s = lossy_utf8(rest.string());
    // The path is the work tree itself, so nothing is left to show.
    if (s.empty()) return std::nullopt;
    return s;
  }
  // An absolute path outside the work tree shows only its last name, so /etc/hosts becomes
  // "hosts". A path without a usable one, such as "/", becomes "[external]".
  if (p.is_absolute()) {
    auto name = p.filename().string();
    if (name.empty() || name == "." || name == "..") return std::string("[external]");
    return lossy_utf8(name);
  }
  return std::string(path);
}

std::optional<std::string> toolUseDetail(std::string_view name, const base::ojson* input, const fs::path& wt) {
  // Stands in for a missing or non-object input, so the lookups below simply find no fields.
  const base::ojson empty = base::ojson::object();
  const base::ojson& in = (input && input->is_object()) ? *input : empty;
  auto pathDetail = [&](const char* key) -> std::optional<std::string> {
    auto v = text(in, key);
    return v ? relative_activity_path(*v, wt) : std::nullopt;
  };
  if (name == "Read" || name == "Edit" || name == "Write") return pathDetail("file_path");
  if (name == "NotebookEdit") return pathDetail("notebook_path");
  if (name == "Grep" || name == "Glob") {
    // With the work tree /w/a, the pattern "foo" and the path /w/a/src give "foo · src". A path
    // equal to the work tree adds nothing, leaving "foo".
    std::vector<std::string> parts;
    if (auto p = text(in, "pattern")) parts.push_back(*p);
    if (auto p = text(in, "path"); p && !p->empty())
      if (auto r = relativeText(*p, wt); r && !r->empty()) parts.push_back(*r);
    return activity_detail(base::join(parts, kJoin));
  }
  if (name == "WebFetch") {
    auto u = text(in, "url");
    return u ? activity_detail(*u) : std::nullopt;
  }
  if (name == "WebSearch") {
    auto q = text(in, "query");
    return q ? activity_detail(*q) : std::nullopt;
  }
  if (name == "Bash") {
    auto c = text(in, "command");
    return c ? command_detail(*c, wt) : std::nullopt;
  }
  return activity_detail(name);
}

void applyCodex(BenchmarkActivity& a, const base::ojson& doc, const fs::path& wt, std::uint64_t now) {
  auto type = text(doc, "type");
  auto item = field(doc, "item");
  if (!type || !item || !item->is_object()) return;
  auto itemType = text(*item, "type");
  if (!itemType) return;
  ActivityKind kind;
  std::optional<std::string> detail;
  const std::string& t = *itemType;
  if (t == "reasoning" || t == "agent_message") {
    kind = ActivityKind::Analysis;
  } else if (t == "web_search") {
    kind = ActivityKind::Search;
    if (auto q = text(*item, "query")) detail = activity_detail(*q);
  } else if (t == "file_change") {
    kind = ActivityKind::Edit;
    auto changes = field(*item, "changes");
    if (changes && changes->is_array()) {
      std::vector<std::string> paths;
      // Up to three changes with a path are looked at. One without a path does not use up a place,
      // but one whose path yields no detail does.
      int remaining = 3;
      for (const auto& c : *changes) {
        if (remaining == 0) break;
        auto p = text(c, "path");
        if (!p) continue;
        --remaining;
        if (auto r = relative_activity_path(*p, wt)) paths.push_back(*r);
      }
      detail = activity_detail(base::join(paths, kJoin));
    }
  } else if (t == "mcp_tool_call") {
    kind = ActivityKind::Tool;
    std::vector<std::string> parts;
    if (auto s = text(*item, "server")) parts.push_back(*s);
    if (auto s = text(*item, "tool")) parts.push_back(*s);
    detail = activity_detail(base::join(parts, kJoin));
  } else if (t == "command_execution") {
    kind = ActivityKind::Command;
    if (auto c = text(*item, "command")) detail = command_detail(*c, wt);
  } else {
    return;
  }
  auto id = text(*item, "id");
  if (*type == "item.started") {
    record_activity(a, id, kind, detail, EntryStatus::Running, now);
  } else if (*type == "item.completed") {
    // Either a "failed" status or a non-zero exit code marks the item failed. Signed and unsigned
    // codes are read apart because the integer test also accepts unsigned values; a code that is
    // not an integer leaves the status to decide.
    bool failed = text(*item, "status") == std::optional<std::string>("failed");
    if (auto ec = field(*item, "exit_code")) {
      if (ec->is_number_integer() && !ec->is_number_unsigned()) failed = failed || ec->get<std::int64_t>() != 0;
      if (ec->is_number_unsigned() && ec->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max())
        failed = failed || ec->get<std::uint64_t>() != 0;
    }
    bool matched = id && complete_activity(a, *id, failed, now);
    // These three types may be recorded from their completion alone. A command, search or tool
    // call that matches no known entry is dropped here, so its count rises only with
    // "item.started".
    if (!matched && (t == "reasoning" || t == "agent_message" || t == "file_change"))
      record_activity(a, id, kind, detail, failed ? EntryStatus::Failed : EntryStatus::Completed, now);
  }
}

void applyClaude(BenchmarkActivity& a, const base::ojson& doc, const fs::path& wt, std::uint64_t now) {
  auto type = text(doc, "type");
  auto msg = field(doc, "message");
  auto content = msg ? field(*msg, "content") : nullptr;
  if (!type || !content || !content->is_array()) return;
  if (*type == "user") {
    for (const auto& el : *content) {
      if (text(el, "type") != std::optional<std::string>("tool_result")) continue;
      // This id ties the result to the entry recorded from the assistant's tool_use block; a
      // result whose id is unknown changes nothing.
      auto id = text(el, "tool_use_id");
      if (!id) continue;
      auto err = field(el, "is_error");
      complete_activity(a, *id, err && err->is_boolean() && err->get<bool>(), now);
    }
  } else if (*type == "assistant") {
    bool tool = false, textBlock = false;
    for (const auto& el : *content) {
      auto et = text(el, "type");
      if (et == std::optional<std::string>("text")) textBlock = true;
      if (et != std::optional<std::string>("tool_use")) continue;
      auto name = text(el, "name");
      if (!name) continue;
      tool = true;
      record_activity(a, text(el, "id"), tool_use_kind(*name), toolUseDetail(*name, field(el, "input"), wt),
                      EntryStatus::Running, now);
    }
    // A message with text and no named tool call counts as one finished analysis step, however
    // many text blocks it has. Beside a tool call, the text is not counted.
    if (!tool && textBlock)
      record_activity(a, std::nullopt, ActivityKind::Analysis, std::nullopt, EntryStatus::Completed, now);
  }
}

// A token count: a non-negative integer within 64 bits.
std::optional<std::uint64_t> tokenCount(const base::ojson& o, const char* key) {
  auto f = field(o, key);
  // A number written as a float, such as 12.0, is not taken as a count.
  if (!f || f->is_number_float()) return std::nullopt;
  if (f->is_number_unsigned()) return f->get<std::uint64_t>();
  if (f->is_number_integer() && f->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(f->get<std::int64_t>());
  return std::nullopt;
}

std::optional<double> costValue(const base::ojson& o, const char* key) {
  auto f = field(o, key);
  if (!f || !f->is_number()) return std::nullopt;
  double v = f->get<double>();
  if (!std::isfinite(v) || v < 0) return std::nullopt;
  return v;
}

std::uint64_t addSat(std::uint64_t a, std::uint64_t b) {
  // Compares with the room left below the maximum, since the sum itself could already have
  // wrapped.
  return std::numeric_limits<std::uint64_t>::max() - a < b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

template <class T>
std::optional<T> larger(std::optional<T> a, std::optional<T> b) {
  // A missing value gives way to a present one, which keeps "not reported" distinct from zero.
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

}  // namespace

void record_activity(BenchmarkActivity& a, std::optional<std::string> id, ActivityKind kind,
                     std::optional<std::string> detail, EntryStatus status, std::uint64_t now) {
  bump(a.counts, kind);
  a.last_kind = kind;
  a.last_activity_ms = now;
  // Only a running entry with an id goes into `open`, as completion looks it up by id. An older
  // open entry with the same id is replaced, so ids there stay unique.
  if (status == EntryStatus::Running && id) {
    std::erase_if(a.open, [&](const ActivityEntry& e) { return e.id == id; });
    a.open.push_back({id, detail, now, now, EntryStatus::Running, kind});
    keepLast(a.open, kOpenEntries);
  }
  // The moves come last because the open entry above needs its own copies of the id and detail.
  a.entries.push_back({std::move(id), std::move(detail), now, now, status, kind});
  keepLast(a.entries, kVisibleEntries);
}

// Takes the entry out of both lists and appends it as the newest visible one. An entry pushed out
// of view by five later ones is still found in `open` and reappears at the end. An unknown id
// returns false and leaves the record untouched. The counts do not change, since the start was
// already counted.
bool complete_activity(BenchmarkActivity& a, const std::string& id, bool failed, std::uint64_t now) {
  std::optional<ActivityEntry> fromOpen, fromVisible;
  for (auto it = a.open.begin(); it != a.open.end(); ++it)
    if (it->id == id) {
      fromOpen = *it;
      a.open.erase(it);
      break;
    }
  for (auto it = a.entries.rbegin(); it != a.entries.rend(); ++it)
    if (it->id == id) {
      fromVisible = *it;
      // Turns the reverse iterator into a forward one to the same element; `it.base()` alone would
      // point one past it.
      a.entries.erase(std::next(it).base());
      break;
    }
  if (!fromOpen && !fromVisible) return false;
  ActivityEntry e = fromVisible ? *fromVisible : *fromOpen;
  e.status = failed ? EntryStatus::Failed : EntryStatus::Completed;
  e.updated_ms = now;
  a.last_kind = e.kind;
  a.last_activity_ms = now;
  a.entries.push_back(std::move(e));
  keepLast(a.entries, kVisibleEntries);
  return true;
}

bool finish_activity(BenchmarkActivity& a, bool failed, std::uint64_t now) {
  auto open = std::move(a.open);
  a.open.clear();
  std::vector<ActivityEntry> visible;
  for (auto& e : a.entries) {
    bool inOpen = e.id && std::any_of(open.begin(), open.end(), [&](const ActivityEntry& o) { return o.id == e.id; });
    // The copy in `open` is the one that gets closed and added back below, so keeping this one as
    // well would show the entry twice.
    if (inOpen) continue;
    // Catches running entries that `open` does not hold, such as those recorded without an id.
    if (e.status == EntryStatus::Running) open.push_back(std::move(e));
    else visible.push_back(std::move(e));
  }
  if (open.empty()) {
    // The loop moved the entries out, so they must go back even though nothing changed.
    a.entries = std::move(visible);
    return false;
  }
  for (auto& e : open) {
    e.status = failed ? EntryStatus::Failed : EntryStatus::Completed;
    e.updated_ms = now;
    visible.push_back(e);
  }
  keepLast(visible, kVisibleEntries);
  a.entries = std::move(visible);
  a.last_kind = open.back().kind;
  a.last_activity_ms = now;
  return true;
}

std::optional<std::string> activity_detail(std::string_view raw) {
  // Redaction sees the full text; after shortening, a secret at the cut would be only partly there
  // to recognise.
  std::string red = redact_all(raw);
  std::string joined;
  std::size_t chars = 0, keptBytes = 0;
  bool pendingSpace = false;
  for (std::size_t i = 0; i < red.size();) {
    auto r = base::decodeRune(red, i);
    i += r.size;
    if (isUnicodeSpace(r.rune)) {
      // A run of whitespace becomes one space, written only when another character follows.
      // Leading and trailing blanks thus vanish: "  a \n b " gives "a b".
      pendingSpace = !joined.empty();
      continue;
    }
    if (pendingSpace) {
      joined.push_back(' ');
      if (++chars == kDetailChars) keptBytes = joined.size();
      pendingSpace = false;
    }
    base::appendRune(joined, r.rune);
    // Notes the byte length at the 240th character, so the cut below cannot split a multi-byte
    // character. A text of 240 characters stays whole; one of 241 keeps 240 and gains the
    // ellipsis.
    if (++chars == kDetailChars) keptBytes = joined.size();
  }
  if (joined.empty()) return std::nullopt;
  if (chars <= kDetailChars) return joined;
  joined.resize(keptBytes);
  joined += "\xE2\x80\xA6";  // "…"
  return joined;
}

std::optional<std::string> command_detail(std::string_view command, const fs::path& workTree) {
  std::string wt = lossy_utf8(workTree.string());
  std::string out;
  // An empty work tree would match at every position without advancing, and the loop below would
  // never end.
  if (wt.empty()) return activity_detail(command);
  for (std::size_t i = 0; i < command.size();) {
    // With the work tree /w/a, "cat /w/a/x.c" becomes "cat ./x.c".
    if (command.compare(i, wt.size(), wt) == 0) {
      out.push_back('.');
      i += wt.size();
    } else {
      out.push_back(command[i++]);
    }
  }
  return activity_detail(out);
}

std::optional<std::string> relative_activity_path(std::string_view path, const fs::path& workTree) {
  auto t = relativeText(path, workTree);
  if (!t) return std::nullopt;
  return activity_detail(*t);
}

// Keep these names in step with toolUseDetail: a tool it does not know shows just its own name as
// the detail.
ActivityKind tool_use_kind(std::string_view name) {
  if (name == "Read") return ActivityKind::Read;
  if (name == "Edit" || name == "Write" || name == "NotebookEdit") return ActivityKind::Edit;
  if (name == "Grep" || name == "Glob" || name == "WebFetch" || name == "WebSearch") return ActivityKind::Search;
  if (name == "Bash") return ActivityKind::Command;
  return ActivityKind::Tool;
}

void read_transcript_line(std::string_view harness, std::string_view line, const fs::path& workTree,
                          Clock::time_point start, WatchSender<BenchmarkActivity>& activity) {
  auto doc = parseLine(line);
  if (!doc) return;
  bool codex = harness == "codex", claude = harness == "claude";
  if (!codex && !claude) return;
  // Reading and sending lock the cell separately, so calls for one sender must come one after
  // another, or an update could be lost.
  auto current = activity.get();
  auto copy = current;
  auto now = elapsed_ms(start);
  if (codex) applyCodex(copy, *doc, workTree, now);
  else applyClaude(copy, *doc, workTree, now);
  if (!(copy == current)) activity.send(std::move(copy));
}

void collect_usage(const base::ojson& v, AgentUsage& u) {
  if (v.is_array()) {
    for (const auto& e : v) collect_usage(e, u);
    return;
  }
  if (!v.is_object()) return;
  {
    // The two names are alternatives, so the larger counts, while cache tokens are added on top:
    // 100 input, 20 cache creation and 300 cache read make 420. Between objects the largest total
    // wins, so a later 500 gives 500, not 920.
    auto in = larger(tokenCount(v, "input_tokens"), tokenCount(v, "prompt_tokens"));
    auto cc = tokenCount(v, "cache_creation_input_tokens");
    auto cr = tokenCount(v, "cache_read_input_tokens");
    if (in || cc || cr) {
      std::uint64_t total = addSat(addSat(in.value_or(0), cc.value_or(0)), cr.value_or(0));
      u.input_tokens = larger(u.input_tokens, std::optional<std::uint64_t>(total));
    }
    auto out = larger(tokenCount(v, "output_tokens"), tokenCount(v, "completion_tokens"));
    if (out) u.output_tokens = larger(u.output_tokens, out);
    auto cost = larger(costValue(v, "total_cost_usd"), costValue(v, "cost_usd"));
    if (cost) u.cost_usd = larger(u.cost_usd, cost);
  }
  // Figures may sit in nested objects, so the members are searched even when this object had its
  // own.
  for (const auto& e : v) collect_usage(e, u);
}

AgentUsage usage_totals(std::string_view output) {
  std::string text = lossy_utf8(output);
  AgentUsage u;
  for (std::string_view line : base::split(text, "\n")) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto doc = parseLine(line)) collect_usage(*doc, u);
  }
  // Finds a document spread over several lines, which the loop cannot parse. Output of a single
  // line is read twice, which changes nothing because the largest value is kept.
  if (auto doc = parseLine(text)) collect_usage(*doc, u);
  return u;
}

}  // namespace tollvane::desktop::benchmark
