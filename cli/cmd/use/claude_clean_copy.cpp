#include "cli/cmd/use/claude_clean_copy.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <system_error>
#include <vector>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "cli/cmd/use/claude_transcript.h"

namespace tollvane::cmd {

namespace fs = std::filesystem;

namespace {

// The members of a transcript line that the copy reads.
struct StateRecord {
  std::string sessionID, type, uuid, parentUUID;
  std::string attachmentType, condition;
  bool met = false, sentinel = false;
  bool goal() const { return type == "attachment" && attachmentType == "goal_status"; }
};

base::Error wrongType(std::string_view key, const char* want) {
  return base::errorf("json: member %q is not %s", {std::string(key), std::string(want)});
}

base::Error readText(const base::ojson& obj, std::string_view key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return wrongType(key, "a string");
  out = it->get<std::string>();
  return {};
}

base::Error readBool(const base::ojson& obj, std::string_view key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_boolean()) return wrongType(key, "a boolean");
  out = it->get<bool>();
  return {};
}

base::Result<base::ojson> parseObject(std::string_view line) {
  auto j = base::parseJSON(line);
  if (!j) return j.error();
  if (!j->is_object()) return base::Error::New("json: transcript line is not an object");
  return std::move(*j);
}

base::Result<StateRecord> readStateRecord(const base::ojson& obj) {
  StateRecord r;
  for (auto [key, field] : {std::pair{"sessionId", &r.sessionID}, std::pair{"type", &r.type},
                            std::pair{"uuid", &r.uuid}, std::pair{"parentUuid", &r.parentUUID}}) {
    if (base::Error e = readText(obj, key, *field)) return e;
  }
  auto att = obj.find("attachment");
  if (att != obj.end() && !att->is_null()) {
    if (!att->is_object()) return wrongType("attachment", "an object");
    if (base::Error e = readText(*att, "type", r.attachmentType)) return e;
    if (base::Error e = readText(*att, "condition", r.condition)) return e;
    if (base::Error e = readBool(*att, "met", r.met)) return e;
    if (base::Error e = readBool(*att, "sentinel", r.sentinel)) return e;
  }
  return r;
}

// Compact JSON of an object with its top-level members in ascending key
// order; nested values keep their own order.
std::string marshalSorted(const base::ojson& obj) {
  std::vector<std::string> keys;
  keys.reserve(obj.size());
  for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  base::ojson sorted = base::ojson::object();
  for (const auto& k : keys) sorted[k] = obj.at(k);
  return base::goMarshal(sorted);
}

constexpr std::string_view kGoalStatusWord = "\"goal_status\"";
constexpr std::size_t kWriteBuffer = 4096;

// The copy being written: a temporary file that is closed and removed on
// every path unless it was published.
class PendingCopy {
 public:
  explicit PendingCopy(base::NewFile f) : file_(std::move(f)) {}
  PendingCopy(const PendingCopy&) = delete;
  PendingCopy& operator=(const PendingCopy&) = delete;
  ~PendingCopy() {
    if (published_) return;
    (void)file_.close();
    (void)base::removeFile(file_.path());
  }

  base::Error writeLine(std::string_view line) {
    buf_.append(line);
    buf_.push_back('\n');
    return buf_.size() >= kWriteBuffer ? flush() : base::Error{};
  }

  base::Error publish(const fs::path& target) {
    if (base::Error e = flush()) return e;
    if (base::Error e = file_.sync()) return e;
    if (base::Error e = file_.close()) return e;
    if (base::Error e = publishClaudeCleanSession(file_.path(), target)) return e;
    published_ = true;
    return {};
  }

 private:
  base::Error flush() {
    base::Error e = file_.write(buf_);
    buf_.clear();
    return e;
  }

  base::NewFile file_;
  std::string buf_;
  bool published_ = false;
};

}  // namespace

base::Result<std::string> rewriteClaudeTranscriptSessionID(std::string_view line, const std::string& sourceID,
                                                           const std::string& newID) {
  auto obj = parseObject(line);
  if (!obj) return obj.error();
  auto it = obj->find("sessionId");
  if (it == obj->end()) return std::string(line);
  if (!it->is_string() || it->get<std::string>() != sourceID) {
    const std::string found = it->is_string() ? it->get<std::string>() : it->dump();
    return base::errorf("unexpected transcript session ID %q", {found});
  }
  *it = newID;
  return marshalSorted(*obj);
}

std::optional<std::string> findClaudeGoalCompletionInProvenance(const fs::path& folder, const fs::path& source,
                                                                const std::string& condition,
                                                                const std::string& openingUUID) {
  if (condition.empty() || openingUUID.empty()) return std::nullopt;
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != ".jsonl" || p.filename() == source.filename()) continue;
    files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    TranscriptLines lines(in);
    bool opened = false;
    for (std::string_view line; lines.next(line);) {
      if (line.find(kGoalStatusWord) == std::string_view::npos) continue;
      auto obj = parseObject(line);
      if (!obj) continue;
      auto rec = readStateRecord(*obj);
      if (!rec || !rec->goal() || rec->condition != condition) continue;
      if (!opened) {
        opened = rec->uuid == openingUUID && rec->sentinel && !rec->met;
      } else if (rec->met) {
        return std::string(line);
      }
    }
  }
  return std::nullopt;
}

base::Result<std::pair<std::string, std::string>> rewriteClaudeGoalCompletion(std::string_view line,
                                                                              const std::string& newID,
                                                                              const std::string& lastUUID) {
  auto obj = parseObject(line);
  if (!obj) return base::Error::New("invalid Claude goal completion record");
  auto rec = readStateRecord(*obj);
  if (!rec || !rec->goal() || !rec->met || rec->condition.empty()) {
    return base::Error::New("invalid Claude goal completion record");
  }
  if (rec->sessionID.empty()) return base::Error::New("Claude goal completion missing session ID");
  (*obj)["sessionId"] = newID;
  (*obj)["parentUuid"] = lastUUID;
  base::ojson attachment = base::ojson::object();
  attachment["condition"] = rec->condition;
  attachment["met"] = true;
  attachment["type"] = "goal_status";
  (*obj)["attachment"] = std::move(attachment);
  return std::pair{marshalSorted(*obj), rec->uuid};
}

base::Error publishClaudeCleanSession(const fs::path& temporary, const fs::path& target) {
  if (base::Error e = base::hardLink(temporary, target)) return e;
  if (base::Error e = base::removeFile(temporary)) {
    (void)base::removeFile(target);
    return e;
  }
  return {};
}

base::Result<fs::path> cloneClaudeSessionPrefix(const fs::path& source, const std::string& sourceID,
                                                const std::string& newID, long long n) {
  if (n <= 1 || !isClaudeSessionID(sourceID) || !isClaudeSessionID(newID)) {
    return base::Error::New("invalid Claude session clone boundary or ID");
  }
  const fs::path folder = source.parent_path();
  const fs::path target = folder / (newID + ".jsonl");
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(target, ec);
  if (fs::exists(st)) return base::errorf("clean Claude session already exists: %s", {target.string()});
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return base::errorf("stat %s: %s", {target.string(), ec.message()});
  }

  std::ifstream in(source, std::ios::binary);
  if (!in) return base::errorf("open %s: cannot read the transcript", {source.string()});
  auto random = base::randomHex(8);
  if (!random) return random.error();
  auto created = base::NewFile::create(folder / ("." + newID + "." + *random + ".tmp"), 0600);
  if (!created) return created.error();
  PendingCopy copy(std::move(*created));

  std::string lastUUID;
  std::map<std::string, std::string> pending;      // condition -> uuid of its opening
  std::map<std::string, std::string> completions;  // condition -> its first completion in the tail
  TranscriptLines lines(in);
  long long number = 0;
  for (std::string_view line; lines.next(line);) {
    ++number;
    const bool blank = isBlankTranscriptLine(line);
    std::optional<StateRecord> rec;
    if (!blank) {
      auto obj = parseObject(line);
      base::Result<StateRecord> read = obj ? readStateRecord(*obj) : base::Result<StateRecord>(obj.error());
      if (!read) return base::errorf("parse Claude transcript line %d: %w", {number, read.error()});
      rec = std::move(*read);
    }
    if (number >= n) {
      if (rec && rec->goal() && rec->met && pending.count(rec->condition) && !completions.count(rec->condition)) {
        completions[rec->condition] = std::string(line);
      }
      continue;
    }
    if (rec && rec->goal()) {
      if (rec->met) {
        pending.erase(rec->condition);
      } else if (rec->sentinel) {
        pending[rec->condition] = rec->uuid;
      }
    }
    std::string out(line);
    if (!blank) {
      auto rewritten = rewriteClaudeTranscriptSessionID(line, sourceID, newID);
      if (!rewritten) return base::errorf("rewrite Claude transcript line %d: %w", {number, rewritten.error()});
      out = std::move(*rewritten);
    }
    if (base::Error e = copy.writeLine(out)) return e;
    if (rec && !rec->uuid.empty()) lastUUID = rec->uuid;
  }
  if (lines.error()) return lines.error();
  if (number < n - 1) return base::Error::New("Claude transcript changed while cloning clean prefix");

  if (!lastUUID.empty()) {
    for (const auto& [condition, openingUUID] : pending) {
      std::optional<std::string> completion;
      if (auto it = completions.find(condition); it != completions.end()) {
        completion = it->second;
      } else {
        completion = findClaudeGoalCompletionInProvenance(folder, source, condition, openingUUID);
      }
      if (!completion) continue;
      auto moved = rewriteClaudeGoalCompletion(*completion, newID, lastUUID);
      if (!moved) return moved.error();
      if (base::Error e = copy.writeLine(moved->first)) return e;
      if (!moved->second.empty()) lastUUID = moved->second;
    }
  }
  if (base::Error e = copy.publish(target)) return e;
  return target;
}

}  // namespace tollvane::cmd
