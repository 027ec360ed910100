/*
 * Converts benchmark records to JSON and reads requests, catalogues and upload answers back, with
 * the checks that decide whether they are accepted. The writers build on one another: a progress
 * event embeds the activity and the optional result, and a run record lists the same result
 * objects. Requests and catalogues are read in two steps, shape first and values second, so each
 * parser has to run before its validator. No mutable state is shared here; the last functions send
 * progress events through the app handle they are given.
 */
#include "desktop/src/benchmark/records.h"

#include <cmath>
#include <set>
#include <utility>

#include "base/crypto.h"
#include "base/gofmt.h"
#include "base/strings.h"

namespace tollvane::desktop::benchmark {

namespace {

// Compared with depthOf. A well-formed catalogue reaches 4: the outer object, the harness array, a
// harness object and its model array.
constexpr int kMaxRecordDepth = 128;

// Keeps an absent value visible as a null, so the key stays in the record instead of disappearing.
template <class T>
ojson orNull(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

// JSON has no number for NaN or infinity, so such a cost becomes null, the same as an absent one.
ojson costJSON(const std::optional<double>& c) {
  if (!c || !std::isfinite(*c)) return nullptr;
  return *c;
}

ojson entryJSON(const ActivityEntry& e) {
  ojson o = ojson::object();
  o["kind"] = kind_text(e.kind);
  o["detail"] = orNull(e.detail);
  o["status"] = entry_status_text(e.status);
  o["started_ms"] = e.started_ms;
  o["updated_ms"] = e.updated_ms;
  return o;
}

// Writes into the caller's object rather than a nested one, so the place of the call among the
// other assignments decides where these keys appear.
void putStats(ojson& o, const DiffStats& s) {
  o["changed_files"] = s.changed_files;
  o["additions"] = s.additions;
  o["deletions"] = s.deletions;
  o["diff_truncated"] = s.diff_truncated;
}

// A scalar counts 0 and a container one more than its deepest child: {"a":[1]} gives 2, and an
// empty array gives 1 because the loop does not run.
int depthOf(const ojson& v) {
  if (!v.is_structured()) return 0;
  int d = 0;
  for (const auto& e : v) d = std::max(d, depthOf(e));
  return d + 1;
}

// Shared entry for text from outside. Parse errors are passed on as they are; a valid document
// whose top level is an array or scalar is refused, as is a depth of 129, while 128 still passes.
base::Result<ojson> readStrictObject(std::string_view text) {
  auto doc = base::parseStrict(text);
  if (!doc) return doc.error();
  if (!doc->is_object()) return base::Error::New("not an object");
  if (depthOf(*doc) > kMaxRecordDepth) return base::Error::New("nested too deeply");
  return doc;
}

// Equal size plus the presence of every listed key rules out unknown keys without looking for
// them. This holds only while the list itself has no repeated name.
bool onlyKeys(const ojson& o, std::initializer_list<std::string_view> keys) {
  if (o.size() != keys.size()) return false;
  for (auto k : keys)
    if (!o.contains(std::string(k))) return false;
  return true;
}

// Covers the C0 range, DEL and the C1 range: 0x1f and 0x9f are controls, 0x20 and 0xa0 are not.
bool isControl(char32_t r) { return r < 0x20 || (r >= 0x7f && r <= 0x9f); }

// Code points of valid UTF-8 text, and whether it holds a control character.
std::size_t codePoints(std::string_view s, bool* control = nullptr) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    auto r = base::decodeRune(s, i);
    // The flag is raised but not cleared here, so callers set it to false beforehand.
    if (control && isControl(r.rune)) *control = true;
    i += r.size;
  }
  return n;
}

// Every refused request gets this same code, so the caller cannot tell from it which limit was
// broken.
base::Error invalid() { return commandError("benchmark_invalid"); }

}  // namespace

// The match is exact and case-sensitive, which is why the request validator trims the harness name
// before asking.
bool is_benchmark_harness(std::string_view id) {
  for (auto h : kBenchmarkHarnesses)
    if (h == id) return true;
  return false;
}

bool activity_supported(std::string_view harness) { return harness == "codex" || harness == "claude"; }

std::string_view status_text(BenchmarkStatus s) {
  switch (s) {
    case BenchmarkStatus::Passed: return "passed";
    case BenchmarkStatus::TestsFailed: return "tests_failed";
    case BenchmarkStatus::AgentFailed: return "agent_failed";
    case BenchmarkStatus::TimedOut: return "timed_out";
    case BenchmarkStatus::Cancelled: return "cancelled";
    case BenchmarkStatus::NoGrader: return "no_grader";
    case BenchmarkStatus::NoChanges: return "no_changes";
    case BenchmarkStatus::DiffUnavailable: return "diff_unavailable";
  }
  // Reached only by a value outside the enumerators. With no default case above, compilers that
  // warn about switches can point out a newly added status that has no text.
  return "cancelled";
}

std::string_view phase_text(BenchmarkPhase p) {
  switch (p) {
    case BenchmarkPhase::Preparing: return "preparing";
    case BenchmarkPhase::Agent: return "agent";
    case BenchmarkPhase::GraderSetup: return "grader_setup";
    case BenchmarkPhase::GraderTest: return "grader_test";
    case BenchmarkPhase::Completed: return "completed";
  }
  return "completed";
}

std::string_view kind_text(ActivityKind k) {
  // Indexed by the enumerator's value, so the order must follow ActivityKind: Edit is 3 and gives
  // "edit". A new kind needs its name at the same position, or the lookup reads the wrong text or
  // past the end.
  static constexpr std::array<std::string_view, 6> names = {"analysis", "read", "search", "edit", "command", "tool"};
  return names[static_cast<std::size_t>(k)];
}

std::string_view entry_status_text(EntryStatus s) {
  // Same rule as for the kinds: the order follows EntryStatus, so Failed, with value 2, gives
  // "failed".
  static constexpr std::array<std::string_view, 3> names = {"running", "completed", "failed"};
  return names[static_cast<std::size_t>(s)];
}

BenchmarkActivity initial_activity(std::string_view harness) {
  BenchmarkActivity a;
  a.supported = activity_supported(harness);
  return a;
}

// Kinds are written in the singular ("read") while the counters use their own keys, mostly plural
// ("reads"), so the two sets of names cannot be used for each other.
ojson activity_json(const BenchmarkActivity& a) {
  ojson o = ojson::object();
  o["supported"] = a.supported;
  o["last_kind"] = a.last_kind ? ojson(kind_text(*a.last_kind)) : ojson(nullptr);
  o["last_activity_ms"] = orNull(a.last_activity_ms);
  ojson entries = ojson::array();
  for (const auto& e : a.entries) entries.push_back(entryJSON(e));
  o["entries"] = std::move(entries);
  ojson c = ojson::object();
  c["analysis"] = a.counts.analysis;
  c["reads"] = a.counts.reads;
  c["searches"] = a.counts.searches;
  c["edits"] = a.counts.edits;
  c["commands"] = a.counts.commands;
  c["tools"] = a.counts.tools;
  o["counts"] = std::move(c);
  return o;
}

ojson result_json(const BenchmarkCandidateResult& r) {
  ojson o = ojson::object();
  o["harness"] = r.harness;
  o["model"] = r.model;
  o["status"] = status_text(r.status);
  // The test is on the optional and not on the number, so a score of 0 is written as 0 and stays
  // distinct from no score.
  o["score"] = r.score ? ojson(static_cast<unsigned>(*r.score)) : ojson(nullptr);
  o["duration_ms"] = r.duration_ms;
  putStats(o, r.stats);
  o["input_tokens"] = orNull(r.input_tokens);
  o["output_tokens"] = orNull(r.output_tokens);
  o["cost_usd"] = costJSON(r.cost_usd);
  o["grader"] = orNull(r.grader);
  o["failure_lines"] = r.failure_lines.empty() ? ojson(nullptr) : ojson(r.failure_lines);
  return o;
}

// The diff figures at this level come from the progress record itself; a finished candidate's
// result carries its own set inside "result", and nothing here makes the two agree.
ojson progress_json(const BenchmarkProgress& p) {
  ojson o = ojson::object();
  o["run_id"] = p.run_id;
  o["candidate_index"] = p.candidate_index;
  o["harness"] = p.harness;
  o["model"] = p.model;
  o["phase"] = phase_text(p.phase);
  o["budget_elapsed_ms"] = p.budget_elapsed_ms;
  putStats(o, p.stats);
  o["activity"] = activity_json(p.activity);
  o["result"] = p.result ? result_json(*p.result) : ojson(nullptr);
  return o;
}

ojson run_record_json(const BenchmarkRunRecord& r) {
  ojson o = ojson::object();
  o["run_id"] = r.run_id;
  o["revision"] = r.revision;
  o["grader"] = orNull(r.grader);
  o["uploadable"] = r.uploadable;
  ojson results = ojson::array();
  for (const auto& x : r.results) results.push_back(result_json(x));
  o["results"] = std::move(results);
  return o;
}

// The run's sign_out_count stays in memory and is not part of the frame.
ojson upload_frame_json(const UploadableRun& run) {
  ojson o = ojson::object();
  o["run_id"] = run.run_id;
  o["owner_user_id"] = run.owner_user_id;
  o["owner_api_base"] = run.owner_api_base;
  o["repository_digest"] = run.repository_digest;
  o["task_digest"] = run.task_digest;
  o["grader"] = run.grader;
  ojson rows = ojson::array();
  for (const auto& r : run.results) {
    ojson row = ojson::object();
    row["harness"] = r.harness;
    row["model"] = r.model;
    row["score"] = static_cast<unsigned>(r.score);
    if (r.cost_usd) row["cost_usd"] = costJSON(r.cost_usd);
    row["duration_ms"] = r.duration_ms;
    rows.push_back(std::move(row));
  }
  o["results"] = std::move(rows);
  return o;
}

// An indent of -1 keeps the text on one line. The replace handler turns invalid UTF-8 into U+FFFD;
// the default handler would throw from dump.
std::string record_text(const ojson& v) { return v.dump(-1, ' ', false, ojson::error_handler_t::replace); }

// A missing key or a wrong type makes at() or get() throw instead of returning an error, so the
// shape must be settled before the call. Values are taken untrimmed and unchecked.
BenchmarkRequest read_benchmark_request(const ojson& v) {
  BenchmarkRequest r;
  r.run_id = v.at("run_id").get<std::string>();
  r.repository = v.at("repository").get<std::string>();
  r.task = v.at("task").get<std::string>();
  for (const auto& c : v.at("candidates"))
    r.candidates.push_back({c.at("harness").get<std::string>(), c.at("model").get<std::string>()});
  r.timeout_seconds = v.at("timeout_seconds").get<std::uint64_t>();
  return r;
}

// Trimming comes first so that the limits apply to the text that is kept, and the caller goes on
// with the trimmed values. After a failure the request may be only partly trimmed.
base::Error validate_benchmark_request(BenchmarkRequest& req) {
  req.run_id = base::trimSpace(req.run_id);
  req.repository = base::trimSpace(req.repository);
  req.task = base::trimSpace(req.task);
  // This length is in bytes, but the loop below admits ASCII only, so for an accepted id it equals
  // the character count.
  if (req.run_id.empty() || req.run_id.size() > 64) return invalid();
  // The unsigned type matters because std::isalnum is undefined for negative values. Bytes from
  // 0x80 up are refused even if the locale calls them letters: "run-1_a" passes, "run.1" does not.
  for (unsigned char c : req.run_id)
    if (!std::isalnum(c) || c >= 0x80) {
      if (c != '_' && c != '-') return invalid();
    }
  if (req.repository.empty()) return invalid();
  // Counted in code points, so a task of four-byte characters may take up to 262144 bytes.
  if (req.task.empty() || codePoints(req.task) > 65536) return invalid();
  // Other control characters, such as line breaks, are allowed in a task, unlike in a model name.
  if (req.task.find('\0') != std::string::npos) return invalid();
  if (req.candidates.size() < 2 || req.candidates.size() > 6) return invalid();
  // From half a minute to three hours.
  if (req.timeout_seconds < 30 || req.timeout_seconds > 10800) return invalid();
  // Uniqueness is by harness and model together: one harness may appear twice with different
  // models. Names are trimmed before insertion, so spaces around a name do not hide a duplicate.
  std::set<std::pair<std::string, std::string>> pairs;
  for (auto& c : req.candidates) {
    c.harness = base::trimSpace(c.harness);
    c.model = base::trimSpace(c.model);
    if (!is_benchmark_harness(c.harness)) return invalid();
    bool control = false;
    // The order of the operands matters: codePoints fills in the flag that the last operand reads.
    if (c.model.empty() || codePoints(c.model, &control) > 256 || control) return invalid();
    if (!pairs.emplace(c.harness, c.model).second) return invalid();
  }
  return {};
}

// Settles keys and types only; whether the version, names and counts are acceptable is left to
// validate_benchmark_catalog.
base::Result<BenchmarkCatalog> parse_benchmark_catalog(std::string_view bytes) {
  auto doc = readStrictObject(bytes);
  if (!doc) return doc.error();
  const ojson& o = *doc;
  // Must precede the lookups below, since operator[] on a const object requires the key to exist.
  if (!onlyKeys(o, {"version", "harnesses"})) return base::Error::New("catalogue keys");
  const auto& version = o["version"];
  // The range is checked before the narrowing below; otherwise 257 would become 1 and pass as a
  // supported version. Negative and fractional numbers fail the type test.
  if (!version.is_number_unsigned() || version.get<std::uint64_t>() > 255) return base::Error::New("version");
  if (!o["harnesses"].is_array()) return base::Error::New("harnesses");
  BenchmarkCatalog c;
  c.version = static_cast<std::uint8_t>(version.get<std::uint64_t>());
  for (const auto& h : o["harnesses"]) {
    if (!h.is_object() || !onlyKeys(h, {"harness", "models", "truncated"})) return base::Error::New("harness keys");
    if (!h["harness"].is_string() || !h["models"].is_array() || !h["truncated"].is_boolean())
      return base::Error::New("harness types");
    CatalogHarness e{h["harness"].get<std::string>(), {}, h["truncated"].get<bool>()};
    for (const auto& m : h["models"]) {
      if (!m.is_string()) return base::Error::New("model type");
      e.models.push_back(m.get<std::string>());
    }
    c.harnesses.push_back(std::move(e));
  }
  return c;
}

base::Error validate_benchmark_catalog(const BenchmarkCatalog& c) {
  auto bad = commandError("invalid_protocol");
  if (c.version != 1 || c.harnesses.size() > 20) return bad;
  // The views point into the catalogue's own strings, which stay unchanged for the length of the
  // call.
  std::set<std::string_view> harnesses;
  for (const auto& h : c.harnesses) {
    if (!is_benchmark_harness(h.harness) || !harnesses.insert(h.harness).second) return bad;
    if (h.models.size() > 64) return bad;
    // Started afresh for each harness, so two harnesses may offer the same model name. Names are
    // compared untrimmed here.
    std::set<std::string_view> models;
    for (const auto& m : h.models) {
      bool control = false;
      if (m.empty() || codePoints(m, &control) > 256 || control) return bad;
      if (!models.insert(m).second) return bad;
    }
  }
  return {};
}

// Writes the same keys the parser demands, so a catalogue written here can be read back by it.
ojson catalog_json(const BenchmarkCatalog& c) {
  ojson o = ojson::object();
  o["version"] = static_cast<unsigned>(c.version);
  ojson hs = ojson::array();
  for (const auto& h : c.harnesses) {
    ojson e = ojson::object();
    e["harness"] = h.harness;
    e["models"] = h.models;
    e["truncated"] = h.truncated;
    hs.push_back(std::move(e));
  }
  o["harnesses"] = std::move(hs);
  return o;
}

base::Result<BenchmarkUploadOutcome> parse_upload_outcome(std::string_view line) {
  auto doc = readStrictObject(line);
  if (!doc) return doc.error();
  const ojson& o = *doc;
  BenchmarkUploadOutcome r;
  if (!o.contains("ok") || !o["ok"].is_boolean()) return base::Error::New("ok");
  r.ok = o["ok"].get<bool>();
  // Absent keys leave the fields empty, but a present key of another type, null included, fails
  // with the key as the message. The key is wrapped in a string_view for the comparison because ==
  // on C strings would compare pointers.
  for (auto key : {"code", "run_id"}) {
    if (!o.contains(key)) continue;
    if (!o[key].is_string()) return base::Error::New(std::string(key));
    (std::string_view(key) == "code" ? r.code : r.run_id) = o[key].get<std::string>();
  }
  if (o.contains("imported_results")) {
    if (!o["imported_results"].is_number_unsigned()) return base::Error::New("imported_results");
    r.imported_results = o["imported_results"].get<std::uint64_t>();
  }
  return r;
}

void append_hex(std::string_view bytes, std::string& out) {
  static constexpr char digits[] = "0123456789abcdef";
  // The unsigned type keeps the shift non-negative for bytes from 0x80 up: 0xaf gives index 10,
  // then 15, hence "af".
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
}

// The label separates the uses: the same data hashed as "repository" and as "task" gives different
// digests.
std::string benchmark_digest(std::string_view label, std::string_view data) {
  std::string input = "tollvane:benchmark:";
  input.append(label);
  input.append(":v1");
  // Marks where the data begins, so label and data cannot run into each other as long as the label
  // holds no NUL.
  input.push_back('\0');
  input.append(data);
  std::string out;
  append_hex(base::sha256(input), out);
  return out;
}

// Score, tokens and cost stay absent and the duration stays 0, so the record does not suggest any
// measured work.
BenchmarkCandidateResult cancelled_result(const BenchmarkCandidate& c, const std::optional<std::string>& grader) {
  BenchmarkCandidateResult r;
  r.harness = c.harness;
  r.model = c.model;
  r.status = BenchmarkStatus::Cancelled;
  r.grader = grader;
  return r;
}

void emit_benchmark_progress(AppHandle& app, const BenchmarkProgress& p) {
  // Building the JSON is inside the try as well, so an exception there is dropped in the same way.
  try {
    (void)emitEvent(app, kBenchmarkProgressRow, progress_json(p));
  } catch (...) {
    // An event that cannot be sent is dropped; the run goes on.
  }
}

std::vector<BenchmarkCandidateResult> emit_cancelled_candidates(AppHandle& app, const std::string& runId,
                                                                const std::vector<BenchmarkCandidate>& candidates,
                                                                std::uint64_t firstIndex,
                                                                const std::optional<std::string>& grader) {
  std::vector<BenchmarkCandidateResult> out;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto r = cancelled_result(candidates[i], grader);
    BenchmarkProgress p;
    p.run_id = runId;
    // With firstIndex 2 and three candidates the events carry 2, 3 and 4.
    p.candidate_index = firstIndex + i;
    p.harness = candidates[i].harness;
    p.model = candidates[i].model;
    p.phase = BenchmarkPhase::Completed;
    p.activity = initial_activity(candidates[i].harness);
    // A copy, because the result itself is moved into the returned list below.
    p.result = r;
    emit_benchmark_progress(app, p);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace tollvane::desktop::benchmark
