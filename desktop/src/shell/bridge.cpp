/*
 * Turns page messages into command runs and their results into script for the page. receive parses
 * a message, notes the window's current page number, checks permission, then answers through
 * platformCall or hands the call to the dispatcher. Replies and channel messages carry that page
 * number, which lets the poster tell a stale one. Events go another way: emit posts when
 * listeners_ has an entry for the window and event. Listeners and page numbers have a mutex each,
 * and neither is held while post_ runs.
 */
#include "desktop/src/shell/bridge.h"

#include "desktop/src/shell_core/message_json.h"
#include "desktop/src/shell_core/permissions.h"

namespace tollvane::desktop {

using base::Error;
using base::Result;

Result<BridgeMessage> parseBridgeMessage(std::string_view text) {
  auto doc = parseMessageJSON(text);
  if (!doc) return doc.error();
  if (!doc->is_object()) return Error::New("bridge message is not an object");
  BridgeMessage m;
  auto id = doc->find("id");
  // Zero, negative and fractional ids are refused here, and so is an id sent as a string.
  if (id == doc->end() || !id->is_number_unsigned() || id->get<std::uint64_t>() == 0)
    return Error::New("bridge message without a positive integer id");
  m.id = id->get<std::uint64_t>();
  auto cmd = doc->find("cmd");
  if (cmd == doc->end() || !cmd->is_string()) return Error::New("bridge message without a command");
  m.cmd = cmd->get<std::string>();
  auto args = doc->find("args");
  // Missing and null arguments both leave m.args as the empty object, so platformCall can look up
  // keys without testing the type first.
  if (args != doc->end() && !args->is_null()) {
    if (!args->is_object()) return Error::New("bridge message arguments are not an object");
    m.args = *args;
  }
  return m;
}

// JSON is a subset of the script language; goMarshal also escapes "<", ">",
// "&" and the two line separators, so no value can end the script early.
std::string replyScript(std::uint64_t id, const Answer& answer) {
  return "window.__TOLLVANE__.reply(" + std::to_string(id) + ", " + (answer.ok ? "true" : "false") + ", " +
         base::goMarshal(answer.value) + ")";
}

std::string eventScript(const std::string& event, const ojson& payload) {
  return "window.__TOLLVANE__.event(" + base::goMarshal(ojson(event)) + ", " + base::goMarshal(payload) + ")";
}

std::string channelScript(std::uint64_t channel, std::uint64_t seq, const ojson& message) {
  return "window.__TOLLVANE__.channel(" + std::to_string(channel) + ", " + std::to_string(seq) + ", " +
         base::goMarshal(message) + ")";
}

// The context and the dispatcher are kept by reference and must outlive the bridge.
Bridge::Bridge(const AppContext& context, Dispatcher& dispatcher, Post post, OpenUrl openUrl)
    : context_(context), dispatcher_(dispatcher), post_(std::move(post)), openUrl_(std::move(openUrl)) {}

void Bridge::receive(const Caller& caller, std::string_view text) {
  auto msg = parseBridgeMessage(text);
  if (!msg) return;
  const std::uint64_t id = msg->id;
  const std::string window = caller.window;
  // Read before the command runs, because a task may finish after the page has changed. A call
  // made by page 1 is answered with page number 1 even when the window is at page 2 by then, and
  // current() then returns false for it.
  const std::uint64_t from = page(window);
  // Captures copies and not `this` or the caller, since a task may call it long after receive has
  // returned.
  auto reply = [post = post_, window, from, id](const Answer& a) { post(window, from, replyScript(id, a)); };

  // Checked ahead of the split below, so component commands and the dispatcher's own pass the same
  // gate.
  if (auto refusal = context_.permissions.check(msg->cmd, caller.window, caller.webview, caller.pageUri)) {
    reply(Answer::text(*refusal));
    return;
  }
  // The components' commands that the app runs as bodies (the self-updater's)
  // go through the dispatcher; the bridge answers the others itself.
  if (msg->cmd.rfind("plugin:", 0) == 0 && !dispatcher_.find(msg->cmd)) {
    reply(platformCall(caller, *msg));
    return;
  }
  Call call;
  call.command = msg->cmd;
  call.args = std::move(msg->args);
  call.window = caller.window;
  call.respond = reply;
  call.channelSink = [post = post_, window, from](std::uint64_t ch, std::uint64_t seq, const ojson& m) {
    post(window, from, channelScript(ch, seq, m));
  };
  // invoke_handler returns false without having responded, so this is the call's single reply.
  // msg->cmd is still intact here; only the arguments were moved out.
  if (!dispatcher_.invoke_handler(std::move(call))) reply(Answer::text("command " + msg->cmd + " not found"));
}

namespace {

// The loop variable is unsigned char because std::isalnum is undefined for negative values, which
// bytes above 0x7F can be as plain char.
bool validEventName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

Answer argError(const std::string& key, const std::string& cmd, const std::string& reason) {
  return Answer::text(invalidArgsText(key, cmd, reason));
}

}  // namespace

Answer Bridge::platformCall(const Caller& caller, const BridgeMessage& msg) {
  const ojson& a = msg.args;
  if (msg.cmd == keys::kAppVersion) return Answer::success(context_.package.versionText);

  if (msg.cmd == keys::kEventListen) {
    auto ev = a.find("event");
    if (ev == a.end() || !ev->is_string()) return argError("event", msg.cmd, "expected an event name");
    std::string name = ev->get<std::string>();
    if (!validEventName(name))
      return argError("event", msg.cmd, "event names hold only alphanumeric characters, `-`, `/`, `:` and `_`");
    std::lock_guard l(listenersMutex_);
    // One counter serves all windows and never steps back, so an id is not handed out twice, even
    // after forgetListeners.
    std::uint64_t id = nextListener_++;
    listeners_[caller.window][name].insert(id);
    return Answer::success(id);
  }
  if (msg.cmd == keys::kEventUnlisten) {
    auto ev = a.find("event");
    auto id = a.find("eventId");
    if (ev == a.end() || !ev->is_string()) return argError("event", msg.cmd, "expected an event name");
    if (id == a.end() || !id->is_number_unsigned()) return argError("eventId", msg.cmd, "expected a listener id");
    std::lock_guard l(listenersMutex_);
    auto w = listeners_.find(caller.window);
    if (w != listeners_.end()) {
      auto e = w->second.find(ev->get<std::string>());
      if (e != w->second.end()) {
        e->second.erase(id->get<std::uint64_t>());
        // The emptied set has to go: listening() tests whether the event's key is present, not
        // whether it has ids. An unknown window, event or id changes nothing and still gets a
        // success answer.
        if (e->second.empty()) w->second.erase(e);
      }
    }
    return Answer::success();
  }
  if (msg.cmd == keys::kOpenUrl) {
    auto url = a.find("url");
    if (url == a.end() || !url->is_string()) return argError("url", msg.cmd, "expected a URL");
    const std::string u = url->get<std::string>();
    if (!context_.permissions.urlInScope(u)) return Answer::text("Not allowed to open url " + u);
    // An Error that tests true means failure; an empty one falls through to success.
    if (auto err = openUrl_(u)) return Answer::text("failed to open url: " + err.message());
    return Answer::success();
  }
  return Answer::text("command " + msg.cmd + " not found");
}

void Bridge::emit(const std::string& window, const std::string& event, const ojson& payload) {
  // Page 0 marks a script for whatever page the window has when it is delivered.
  if (listening(window, event)) post_(window, 0, eventScript(event, payload));
}

bool Bridge::listening(const std::string& window, const std::string& event) const {
  std::lock_guard l(listenersMutex_);
  auto w = listeners_.find(window);
  return w != listeners_.end() && w->second.count(event) > 0;
}

void Bridge::forgetListeners(const std::string& window) {
  std::lock_guard l(listenersMutex_);
  listeners_.erase(window);
}

std::uint64_t Bridge::page(const std::string& window) const {
  std::lock_guard l(pagesMutex_);
  auto it = pages_.find(window);
  return it == pages_.end() ? 1 : it->second;
}

bool Bridge::current(const std::string& window, std::uint64_t page) const { return this->page(window) == page; }

void Bridge::pageReplaced(const std::string& window) {
  std::lock_guard l(pagesMutex_);
  // A window without an entry counts as page 1, so the entry starts at 1 and is then raised: the
  // first replacement gives 2, the next 3. Listeners are left alone here; forgetListeners drops
  // those.
  ++pages_.try_emplace(window, 1).first->second;
}

}  // namespace tollvane::desktop
