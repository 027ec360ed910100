/*
 * Runs the client's sign-in as a child process and reports its progress to the page.
 * auth_login_start puts the child in the login slot under a new generation number and starts a
 * background task that reads its events. That task checks before handling each event that the slot
 * still holds its generation, which is how a cancel or sign-out stops it without a message. Each
 * output line goes through read_login_event, a strict parser, and leaves through write_auth_event.
 * Whoever takes the child out of the slot decides whether to kill it.
 */
#include "desktop/src/auth/login.h"

#include <memory>

#include "desktop/src/auth/auth_state.h"
#include "desktop/src/auth/logout.h"
#include "desktop/src/sidecar/field_checks.h"
#include "desktop/src/sidecar/runner.h"

namespace tollvane::desktop {

namespace {

constexpr std::size_t kMaxLoginLine = 16384;
constexpr std::size_t kLoginStderrCap = 32768;

void emit(AppHandle& app, const AuthEvent& e) { (void)emitEvent(app, kAuthEventRow, write_auth_event(e)); }

// The failure codes accepted from the client. "interrupted" is not among them, as it is set only
// in this code.
bool isPassedThroughFailure(const std::string& code) {
  for (const char* c :
       {"denied", "expired", "cancelled", "unavailable", "invalid_request", "invalid_response", "credential_store"})
    if (code == c) return true;
  return false;
}

// Takes the login if it is still this attempt's, kills it when asked, and
// tells the page how it ended.
void endLogin(AppHandle& app, AuthState& state, std::uint64_t generation, bool kill, const std::string& code) {
  if (auto taken = login_slot_take_if_current(state, generation); taken && kill) (void)taken->child.kill();
  emit(app, AuthEvent::failed(code));
}

void forward_login_events(AppHandle& app, const std::shared_ptr<SidecarEvents>& events, AuthState& state,
                          std::uint64_t generation, std::chrono::milliseconds deadline) {
  // Covers the whole sign-in, including the time the user needs in the browser; events do not
  // extend it.
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::size_t stderrBytes = 0;
  bool verificationSeen = false;
  for (;;) {
    SidecarEvent ev;
    auto got = next_event_or_timeout(*events, until, ev);
    // This must come before the deadline and end checks. Otherwise a cancelled login, whose killed
    // child also ends the stream, would be reported as a failure too.
    if (!login_slot_is_current(state, generation)) return;  // cancelled or signed out: silently
    if (got == SidecarEvents::Wait::Deadline) return endLogin(app, state, generation, true, "expired");
    if (got == SidecarEvents::Wait::End) return endLogin(app, state, generation, true, "sidecar_exit");
    switch (ev.kind) {
      case SidecarEvent::Kind::Stderr: {
        // The min keeps the unsigned subtraction from wrapping. With 32000 bytes seen, 768 remain,
        // so a chunk of 769 ends the login. The text itself is not kept, only counted.
        std::size_t room = kLoginStderrCap - std::min(stderrBytes, kLoginStderrCap);
        if (ev.bytes.size() > room) return endLogin(app, state, generation, true, "sidecar_io");
        stderrBytes += ev.bytes.size();
        break;
      }
      case SidecarEvent::Kind::Stdout: {
        auto event = read_login_event(ev.bytes);
        // Enforces the sequence: one verification, then authorized. A failure may come at any
        // point, even first.
        bool rejected = !event || (event->type == AuthEvent::Type::Verification && verificationSeen) ||
                        (event->type == AuthEvent::Type::Authorized && !verificationSeen);
        if (rejected) return endLogin(app, state, generation, true, "invalid_protocol");
        // The app's own cancel takes the login out of the slot first, so a
        // client that reports "cancelled" while its login is still current
        // was stopped by someone else (a terminate signal): not the user's
        // choice, and not to be shown as one.
        if (event->type == AuthEvent::Type::Failed && event->error_code == "cancelled")
          event->error_code = "interrupted";
        emit(app, *event);
        if (event->type == AuthEvent::Type::Verification) {
          verificationSeen = true;
          break;
        }
        // A final event: the client exits by itself. A new session is not
        // to be signed out by the finish of an older sign-out at next start.
        if (event->type == AuthEvent::Type::Authorized) (void)state.sign_out_cleanups.clear_pending();
        (void)login_slot_take_if_current(state, generation);
        // The login has left the slot without a kill, so a new sign-in can start. The caller
        // closes the event stream after this return.
        return;
      }
      case SidecarEvent::Kind::Error: return endLogin(app, state, generation, true, "sidecar_io");
      // No kill, as the child is already gone. Getting here means that it ended without a final
      // event, which is a failure whatever its exit code.
      case SidecarEvent::Kind::Terminated: return endLogin(app, state, generation, false, "sidecar_exit");
    }
  }
}

}  // namespace

// Without an address the client gets no --api-base and uses its own choice. A given one is passed
// on in normalised form, as a separate argument.
base::Result<std::vector<std::string>> login_args(const std::optional<std::string>& apiBase) {
  std::vector<std::string> args = {"auth", "login", "--format=json-lines"};
  if (apiBase) {
    auto base = normalize_api_base(*apiBase, false);
    if (!base) return base.error();
    args.push_back("--api-base");
    args.push_back(*base);
  }
  return args;
}

base::Result<AuthEvent> read_login_event(std::string_view line) {
  const base::Error bad = commandError("invalid_protocol");
  if (line.empty() || line.size() > kMaxLoginLine) return bad;
  auto parsed = base::parseStrict(line);
  if (!parsed || !parsed->is_object()) return bad;
  const auto& o = *parsed;
  auto type = o.find("type");
  if (type == o.end() || !type->is_string()) return bad;
  const std::string t = type->get<std::string>();
  std::vector<std::string> allowed;
  if (t == "verification") {
    allowed = {"type", "version", "verification_uri", "user_code"};
  } else if (t == "authorized") {
    allowed = {"type", "version", "username"};
  } else if (t == "failed") {
    allowed = {"type", "version", "error_code"};
  } else {
    return bad;
  }
  // The allowed keys depend on the type, so a "verification" line that carries a username is
  // refused.
  for (const auto& [k, v] : o.items())
    if (std::find(allowed.begin(), allowed.end(), k) == allowed.end()) return bad;
  auto version = o.find("version");
  // The version must be an integer: 1 passes, 1.0 and "1" do not.
  if (version == o.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1) return bad;
  AuthEvent e;
  // The pointer refers into the parsed document and is valid only while that lives. Null stands
  // for both a missing key and a non-string.
  auto str = [&](const char* key) -> const base::ojson* {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? &*it : nullptr;
  };
  if (t == "verification") {
    const auto* uri = str("verification_uri");
    const auto* code = str("user_code");
    if (!uri || !code) return bad;
    // The address is only checked here; the event keeps the client's original text, not the
    // normalised form.
    if (!normalize_api_base(uri->get<std::string>(), true)) return bad;
    auto userCode = check_protocol_text(code->get<std::string>());
    if (!userCode) return bad;
    e.type = AuthEvent::Type::Verification;
    e.verification_uri = uri->get<std::string>();
    e.user_code = *userCode;
  } else if (t == "authorized") {
    e.type = AuthEvent::Type::Authorized;
    auto it = o.find("username");
    // An absent, null or empty name leaves username unset and the sign-in still counts. A name of
    // another type refuses the line.
    if (it != o.end() && !it->is_null()) {
      if (!it->is_string()) return bad;
      auto name = check_protocol_text(it->get<std::string>());
      if (!name) return bad;
      if (!name->empty()) e.username = *name;
    }
  } else {
    const auto* code = str("error_code");
    if (!code || !isPassedThroughFailure(code->get<std::string>())) return bad;
    e.type = AuthEvent::Type::Failed;
    e.error_code = code->get<std::string>();
  }
  return e;
}

// Writes only the fields that belong to the type. The line's version is not passed to the page.
base::ojson write_auth_event(const AuthEvent& e) {
  base::ojson o = base::ojson::object();
  switch (e.type) {
    case AuthEvent::Type::Verification:
      o["type"] = "verification";
      o["verification_uri"] = e.verification_uri;
      o["user_code"] = e.user_code;
      break;
    case AuthEvent::Type::Authorized:
      o["type"] = "authorized";
      if (e.username) o["username"] = *e.username;
      break;
    case AuthEvent::Type::Failed:
      o["type"] = "failed";
      o["error_code"] = e.error_code;
      break;
  }
  return o;
}

base::Result<std::nullptr_t> auth_login_start(AppHandle& app, AuthState& state, Runtime& runtime,
                                              const std::optional<std::string>& apiBase,
                                              std::chrono::milliseconds deadline) {
  auto args = login_args(apiBase);
  if (!args) return args.error();
  // Numbered before the slot is checked, so a refused start uses up a number too. That is
  // harmless: numbers need only differ between attempts.
  const std::uint64_t generation = ++state.login_generation;
  std::shared_ptr<SidecarEvents> events;
  {
    auto slot = state.login.lock();
    if (!slot) return commandError("internal");
    // A running login is left alone; the new attempt is refused and does not replace it.
    if (**slot) return commandError("login_in_progress");
    // The slot stays locked across the spawn: two starts never both run a child.
    auto cmd = sidecar_command(app, std::move(*args));
    if (!cmd) return cmd.error();
    auto spawned = cmd->spawn();
    if (!spawned) return commandError("sidecar_start");
    **slot = LoginProcess{std::move(spawned->child), generation};
    events = std::make_shared<SidecarEvents>(std::move(spawned->events));
  }
  // The task starts after the slot is filled and unlocked, or its first check would find no
  // current login. It holds app and state by reference, so both must outlive it.
  runtime.spawn([&app, &state, events, generation, deadline] {
    forward_login_events(app, events, state, generation, deadline);
    events->close();
  });
  return nullptr;
}

base::Result<std::nullptr_t> auth_login_cancel(AppHandle& app, AuthState& state) {
  // Emptying the slot before the kill makes the forwarding task see that its login is no longer
  // current, so it stays silent about the child's end.
  auto taken = login_slot_take(state);
  // Nothing to cancel counts as success, and no event is sent.
  if (!taken) return nullptr;
  // If the kill fails, the slot stays empty and the page gets this error instead of a "cancelled"
  // event.
  if (!taken->child.kill()) return commandError("sidecar_stop");
  emit(app, AuthEvent::failed("cancelled"));
  return nullptr;
}

}  // namespace tollvane::desktop
