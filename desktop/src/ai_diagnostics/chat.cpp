/*
 * Runs a diagnostics chat through the client in two forms that share validation, the request line
 * and the one-chat lock. A request is checked, rebuilt as one JSON line and written to the child's
 * standard input. The one-shot form waits for the exit and reads a single reply; the streamed form
 * reads events until the child ends, checks each line and its place in the sequence, and forwards
 * it. When the client fails, its standard error is searched for known markers to choose the page's
 * error code.
 */
#include "desktop/src/ai_diagnostics/chat.h"

#include <limits>

#include "base/gofmt.h"
#include "base/strings.h"
#include "desktop/src/account/record_rules.h"
#include "desktop/src/sidecar/runner.h"

namespace tollvane::desktop {

namespace {

using base::ojson;
// Counted in bytes, not characters. It bounds each text of the request, a whole reply, and the sum
// of a streamed reply's pieces.
constexpr std::size_t kMaxText = 8192;
constexpr const char* kModel = "deepseek-v4-flash";

bool blank(const std::string& s) { return base::trimSpace(s).empty(); }

std::optional<std::string> text(const ojson& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Absent, null or a string within the limit. A blank string is allowed here, unlike for a
// finding's name.
bool optionalWithin(const ojson& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().size() <= kMaxText);
}

// Releases the chat lock on every way out.
struct ChatLock {
  // Blocks until the running chat ends, so take it only after the cheap checks, and do not start a
  // second chat while holding it.
  explicit ChatLock(DiagnosticChatState& s) : s_(s) { s_.running.acquire(); }
  ~ChatLock() { s_.running.release(); }
  DiagnosticChatState& s_;
};

// The bound of 255 makes the narrowing to int lossless.
std::optional<int> smallInt(const ojson& v) {
  auto n = records::integer(v, 0, 255);
  if (!n) return std::nullopt;
  return static_cast<int>(*n);
}

}  // namespace

// The request must already hold messages and diagnostics: they are read with operator[] on a const
// object, which does not add a missing key. chat_request_line relies on these checks and makes
// none itself, so call this first.
bool validate_chat_request(const ojson& r) {
  auto target = text(r, "target_id");
  // The emptiness test must precede the look at the first character. "a1_b" passes; "1ab" and
  // "_ab" fail, because the first character has to be a lowercase letter.
  if (!target || target->empty() || target->size() > 64 || (*target)[0] < 'a' || (*target)[0] > 'z') return false;
  for (char c : *target)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  const auto& messages = r["messages"];
  const auto& diagnostics = r["diagnostics"];
  // At least one message is needed, whereas the list of diagnostics may be empty.
  if (!messages.is_array() || messages.empty() || messages.size() > 20) return false;
  if (!diagnostics.is_array() || diagnostics.size() > 128) return false;
  for (const auto& m : messages) {
    auto role = text(m, "role");
    auto content = text(m, "content");
    if (!role || (*role != "user" && *role != "assistant")) return false;
    if (!content || blank(*content) || content->size() > kMaxText) return false;
  }
  for (const auto& f : diagnostics) {
    auto name = text(f, "name");
    auto status = text(f, "status");
    if (!name || blank(*name) || name->size() > kMaxText) return false;
    if (!status || (*status != "ok" && *status != "warn" && *status != "fail")) return false;
    if (!optionalWithin(f, "section") || !optionalWithin(f, "detail") || !optionalWithin(f, "hint")) return false;
  }
  return true;
}

// Copies named fields only, so anything extra in the request stays behind. Keys are written in the
// order they are set here, so reordering these statements changes the line sent.
std::string chat_request_line(const ojson& r) {
  ojson line = ojson::object();
  line["target_id"] = r["target_id"];
  line["messages"] = ojson::array();
  for (const auto& m : r["messages"]) line["messages"].push_back(ojson{{"role", m["role"]}, {"content", m["content"]}});
  line["diagnostics"] = ojson::array();
  auto orNull = [](const ojson& f, const char* key) { return f.contains(key) ? f[key] : ojson(nullptr); };
  for (const auto& f : r["diagnostics"]) {
    ojson o = ojson::object();
    o["section"] = orNull(f, "section");
    o["name"] = f["name"];
    o["status"] = f["status"];
    o["detail"] = orNull(f, "detail");
    o["hint"] = orNull(f, "hint");
    line["diagnostics"].push_back(std::move(o));
  }
  // dump escapes line breaks inside strings, so the final "\n" is the only one and the request
  // stays a single line.
  return line.dump() + "\n";
}

std::string map_chat_error(std::string_view stderrBytes) {
  // The markers are ASCII, which no invalid byte sequence can hide or fake.
  if (stderrBytes.find("daily_limit_reached") != std::string_view::npos) return "daily_limit_reached";
  // The order decides when both markers are present: the daily limit wins.
  if (stderrBytes.find("not_logged_in") != std::string_view::npos) return "session_expired";
  return "unavailable";
}

base::Result<ojson> read_chat_response(std::string_view bytes) {
  const base::Error bad = commandError("invalid_protocol");
  auto doc = base::parseStrict(bytes);
  // Guarantees that all four keys exist and are not null before they are indexed below.
  if (!doc || !records::exactKeys(*doc, {"version", "message", "model", "remaining_today"})) return bad;
  const ojson& d = *doc;
  auto version = smallInt(d["version"]);
  auto remaining = smallInt(d["remaining_today"]);
  // An empty version also compares unequal to 1. The remaining count must lie between 0 and 20.
  if (version != 1 || !remaining || *remaining > 20) return bad;
  if (!d["model"].is_string() || d["model"].get<std::string>() != kModel) return bad;
  if (!d["message"].is_string()) return bad;
  const auto& message = d["message"].get_ref<const std::string&>();
  if (blank(message) || message.size() > kMaxText) return bad;
  ojson out = ojson::object();
  out["version"] = *version;
  out["message"] = message;
  out["model"] = kModel;
  out["remaining_today"] = *remaining;
  return out;
}

base::Result<ojson> read_chat_stream_line(std::string_view line) {
  const base::Error bad = commandError("invalid_protocol");
  auto doc = base::parseStrict(line);
  // The type is read before the key set is checked, since it decides which keys are allowed.
  if (!doc || !doc->is_object() || !doc->contains("type") || !(*doc)["type"].is_string()) return bad;
  const ojson& d = *doc;
  const std::string type = d["type"].get<std::string>();
  ojson out = ojson::object();
  out["type"] = type;
  if (type == "delta") {
    if (!records::exactKeys(d, {"type", "version", "delta"})) return bad;
    if (smallInt(d["version"]) != 2 || !d["delta"].is_string()) return bad;
    const auto& delta = d["delta"].get_ref<const std::string&>();
    // Only an empty piece is refused. Whitespace alone is a valid piece of a longer reply, though
    // a whole one-shot reply may not be blank.
    if (delta.empty() || delta.size() > kMaxText) return bad;
    out["version"] = 2;
    out["delta"] = delta;
  } else if (type == "done") {
    if (!records::exactKeys(d, {"type", "version", "model", "remaining_today"})) return bad;
    auto remaining = smallInt(d["remaining_today"]);
    if (smallInt(d["version"]) != 2 || !remaining || *remaining > 20) return bad;
    if (!d["model"].is_string() || d["model"].get<std::string>() != kModel) return bad;
    out["version"] = 2;
    out["model"] = kModel;
    out["remaining_today"] = *remaining;
  } else {
    return bad;
  }
  return out;
}

base::Result<ojson> diagnostic_chat(AppHandle& app, DiagnosticChatState& state, const ojson& request) {
  // Validation comes before the lock, so a malformed request fails at once instead of queueing
  // behind a running chat.
  if (!validate_chat_request(request)) return commandError("invalid_protocol");
  const std::string line = chat_request_line(request);
  ChatLock lock(state);
  auto out = run_sidecar_with_input(app, {"auth", "diagnostic-chat", "--format=json"}, line);
  if (!out) return out.error();
  // On a failed exit only standard error counts; whatever was printed as a reply is not read.
  if (out->exit_code != 0) return commandError(map_chat_error(out->stderr_));
  return read_chat_response(out->stdout_);
}

base::Result<std::nullptr_t> diagnostic_chat_stream(AppHandle& app, DiagnosticChatState& state, const ojson& request,
                                                    Channel& onEvent, std::chrono::milliseconds deadline) {
  if (!validate_chat_request(request)) return commandError("invalid_protocol");
  const std::string line = chat_request_line(request);
  ChatLock lock(state);
  if (line.size() > kSidecarPayloadCap) return commandError("invalid_protocol");
  auto cmd = sidecar_command(app, {"auth", "diagnostic-chat", "--format=ndjson"});
  if (!cmd) return cmd.error();
  auto spawned = cmd->spawn();
  if (!spawned) return commandError("sidecar_start");
  auto& child = spawned->child;
  auto& events = spawned->events;
  // For ways out while the child may still be running: it is killed before the error is returned.
  // Once Terminated has arrived, the code returns directly.
  auto fail = [&](const char* code) -> base::Result<std::nullptr_t> {
    (void)child.kill();
    return commandError(code);
  };
  // A failed write can mean that the client quit before reading its input. Its outcome is
  // collected so that its own reason, such as a missing login, reaches the page.
  if (!child.write(line)) {
    auto ended = refused_input_outcome(events, child);
    if (!ended) return ended.error();
    return commandError(map_chat_error(ended->stderr_));
  }
  // One fixed end for the whole chat, not a fresh allowance per event. It is set after the lock
  // was taken, so time spent queueing does not count.
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::string stderrBuf;
  std::uint64_t outputCount = 0, replyCount = 0;
  bool done = false;
  // Stops at the maximum instead of wrapping, so a huge total cannot fall back under a limit.
  auto add = [](std::uint64_t& total, std::uint64_t n) {
    total =
        total > std::numeric_limits<std::uint64_t>::max() - n ? std::numeric_limits<std::uint64_t>::max() : total + n;
  };
  for (;;) {
    SidecarEvent ev;
    auto got = next_event_or_timeout(events, until, ev);
    if (got == SidecarEvents::Wait::Deadline) return fail("timeout");
    if (got == SidecarEvents::Wait::End) return fail("sidecar_exit");
    switch (ev.kind) {
      case SidecarEvent::Kind::Stderr:
        // The 1 taken from the cap leaves room for the line break appended below.
        if (stderrBuf.size() + ev.bytes.size() > kSidecarStderrCap - 1) return fail("sidecar_io");
        stderrBuf += ev.bytes;
        stderrBuf += '\n';
        break;
      case SidecarEvent::Kind::Stdout: {
        // The extra 1 stands for the line's own break: a 99-byte line adds 100.
        add(outputCount, ev.bytes.size() + 1);
        // Any line after "done" is refused, even a well-formed one.
        if (outputCount > 32768 || done) return fail("invalid_protocol");
        auto event = read_chat_stream_line(ev.bytes);
        if (!event) return fail("invalid_protocol");
        if ((*event)["type"] == "delta") {
          add(replyCount, (*event)["delta"].get_ref<const std::string&>().size());
          if (replyCount > kMaxText) return fail("invalid_protocol");
        } else {
          // Pieces are never empty, so a zero count means that no piece came before "done".
          if (replyCount == 0) return fail("invalid_protocol");
          done = true;
        }
        // Sent only after every check on the line. Pieces already sent are not recalled when a
        // later line fails, so the caller must still look at the returned result.
        onEvent.send(*event);
        break;
      }
      case SidecarEvent::Kind::Error: return fail("sidecar_io");
      case SidecarEvent::Kind::Terminated:
        // Success is decided by "done" followed by the child's end, whatever the exit code.
        // Without "done", a zero exit is a broken conversation, and other codes are explained
        // through standard error.
        if (done) return nullptr;
        if (ev.code == 0) return commandError("invalid_protocol");
        return commandError(map_chat_error(stderrBuf));
    }
  }
}

}  // namespace tollvane::desktop
