// The native end of the page bridge. The page posts one JSON text per call,
// {"id": n, "cmd": "<key>", "args": {…}}; the answer goes back as script
// evaluated in the page: window.__TOLLVANE__.reply(id, ok, value), and
// events and channel messages as window.__TOLLVANE__.event(…) and
// window.__TOLLVANE__.channel(…). Which window called and from what page is
// told by the window layer, never by the message; every call is checked
// against the allow-list before anything reads its arguments. An answer or a
// channel message belongs to the page that made the call: each load of a
// window's page is a page of its own, and what is left over for an earlier
// one (its web process ended, or another page took its place) is dropped,
// never handed to the page of the same window that made a call of the same
// number since.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"
#include "desktop/src/shell/dispatcher.h"
#include "desktop/src/shell_core/context.h"

namespace tollvane::desktop {

struct BridgeMessage {
  std::uint64_t id = 0;
  std::string cmd;
  ojson args = ojson::object();
};

base::Result<BridgeMessage> parseBridgeMessage(std::string_view text);

std::string replyScript(std::uint64_t id, const Answer& answer);
std::string eventScript(const std::string& event, const ojson& payload);
std::string channelScript(std::uint64_t channel, std::uint64_t seq, const ojson& message);

// Where a message came from, as the window layer knows it.
struct Caller {
  std::string window;   // label of the window whose web view received it
  std::string webview;  // label of that web view
  std::string pageUri;  // the web view's current address
};

class Bridge {
 public:
  // Evaluates script in the page of the window with this label. Called from
  // any thread; the window layer moves it to the UI thread, and there drops
  // it unless `page` is 0 (an event: whatever page listens) or still the
  // window's current page (`current`).
  using Post = std::function<void(const std::string& window, std::uint64_t page, std::string script)>;
  using OpenUrl = std::function<base::Error(const std::string& url)>;

  Bridge(const AppContext& context, Dispatcher& dispatcher, Post post, OpenUrl openUrl);

  // Handles one message from a page (UI thread). A text that is not a call
  // with a usable id cannot be answered and is dropped.
  void receive(const Caller& caller, std::string_view text);

  // Delivers an event to a window's page when the page listens for it.
  // Safe from any thread.
  void emit(const std::string& window, const std::string& event, const ojson& payload);

  // Whether the page in this window listens for the event.
  bool listening(const std::string& window, const std::string& event) const;
  // Drops a window's listeners (its page was reloaded or left).
  void forgetListeners(const std::string& window);

  // The window's page now (1 for its first), as the answers of the calls it
  // makes are marked.
  std::uint64_t page(const std::string& window) const;
  // Whether the page is still the window's (UI thread, as the change).
  bool current(const std::string& window, std::uint64_t page) const;
  // The window's page is gone: its web process ended, or another page was
  // committed in its place (UI thread).
  void pageReplaced(const std::string& window);

 private:
  Answer platformCall(const Caller& caller, const BridgeMessage& msg);
  const AppContext& context_;
  Dispatcher& dispatcher_;
  Post post_;
  OpenUrl openUrl_;
  mutable std::mutex listenersMutex_;
  // window -> event -> listener ids
  std::map<std::string, std::map<std::string, std::set<std::uint64_t>>> listeners_;
  std::uint64_t nextListener_ = 1;
  mutable std::mutex pagesMutex_;
  std::map<std::string, std::uint64_t> pages_;  // window -> page, when past the first
};

}  // namespace tollvane::desktop
