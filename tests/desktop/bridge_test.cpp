/*
 * Page messages go in as text and come out as scripts here: the bridge parses a message, checks
 * the caller's window and page address, hands the command on and posts the answer to the window
 * that asked. The harness joins a real bridge and dispatcher to fakes that record posted scripts,
 * the page number each was posted for, and opened URLs. Tests mostly compare the whole script
 * text. Tasks finish inside the call unless the runtime is told to hold them, which lets one test
 * replace a page while its call is still waiting.
 */
#include "desktop/src/shell/bridge.h"

#include <gtest/gtest.h>

#include "desktop/src/shell_core/embedded_assets.h"
#include "tests/desktop/fakes.h"

namespace tollvane::desktop {
namespace {

// The refusal cases below start from this caller and change its window, its page address or both.
const Caller kMain{"main", "main", "tollvane://localhost/index.html"};

// Runs each task at once, or holds it for later when `hold` is set.
struct HoldingRuntime : Runtime {
  // Held tasks are counted too, so the number tells how many commands went to the runtime, whether
  // or not they have run.
  int spawned = 0;
  bool hold = false;
  std::vector<std::function<void()>> held;
  void spawn(std::function<void()> task) override {
    ++spawned;
    // With `hold` off, the task is over before spawn returns, so its answer is already recorded
    // when Bridge::receive comes back.
    if (hold) held.push_back(std::move(task));
    else task();
  }
};

// Declaration order matters: the dispatcher is given the addresses of the app, the states and the
// runtime, and the bridge's callbacks write to the vectors. All of these must be built before the
// bridge and destroyed after it.
struct BridgeHarness {
  AppContext context = build_context(AssetStore(&tollvane_connect_assets()));
  testing::FakeApp app;
  ManagedStates states;
  HoldingRuntime runtime;
  Dispatcher dispatcher{Services{&app, &states, &runtime}};
  std::vector<std::pair<std::string, std::string>> posted;  // window, script
  // Kept in step with `posted`: the entry at an index here belongs to the script at the same index
  // there.
  std::vector<std::uint64_t> pages;                         // the page each was posted for
  std::vector<std::string> opened;
  // Left at its default it means the link was opened; a test assigns an error to make the next
  // open fail.
  base::Error openResult;
  Bridge bridge{context, dispatcher,
                [this](const std::string& w, std::uint64_t page, std::string s) {
                  posted.emplace_back(w, s);
                  pages.push_back(page);
                },
                [this](const std::string& url) {
                  opened.push_back(url);
                  return openResult;
                }};

  // Clears both records first, so what it returns was posted for this message. Gives the last
  // script posted, or an empty string when nothing was, which covers a dropped message as well as
  // a command whose task is being held.
  std::string send(const std::string& text, const Caller& caller = kMain) {
    posted.clear();
    pages.clear();
    bridge.receive(caller, text);
    return posted.empty() ? "" : posted.back().second;
  }
};

TEST(Bridge, MessageParsing) {
  struct Case {
    std::string text;
    bool ok;
    std::string cmd;
  };
  // The id must be a whole number of at least 1, given as a number and not as text. The arguments
  // may be absent or null, but an array is refused. The command must be text, and the message
  // itself an object.
  std::vector<Case> cases = {
      {R"({"id":1,"cmd":"auth_status","args":{}})", true, "auth_status"},
      {R"({"id":7,"cmd":"auth_status"})", true, "auth_status"},
      {R"({"id":7,"cmd":"auth_status","args":null})", true, "auth_status"},
      {R"({"id":7,"cmd":"auth_status","args":[]})", false, ""},
      {R"({"id":0,"cmd":"auth_status","args":{}})", false, ""},
      {R"({"id":-1,"cmd":"auth_status","args":{}})", false, ""},
      {R"({"id":1.5,"cmd":"auth_status","args":{}})", false, ""},
      {R"({"id":"1","cmd":"auth_status","args":{}})", false, ""},
      {R"({"cmd":"auth_status","args":{}})", false, ""},
      {R"({"id":1,"cmd":5})", false, ""},
      {R"([1,"auth_status"])", false, ""},
      {R"({"id":1,"cmd":"auth_status")", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    auto m = parseBridgeMessage(c.text);
    EXPECT_EQ(m.ok(), c.ok) << c.text;
    // A refused message has no command to read, so the name is compared only after a successful
    // parse.
    if (m) {
      EXPECT_EQ(m->cmd, c.cmd);
    }
  }
}

TEST(Bridge, AnswersAreScriptCallsWithSafelyEncodedJSON) {
  // The arguments of a reply are the call's id, whether it succeeded, and the value. A coded
  // failure is an object, and its cause appears only when one was given.
  EXPECT_EQ(replyScript(3, Answer::success(nullptr)), "window.__TOLLVANE__.reply(3, true, null)");
  EXPECT_EQ(replyScript(4, Answer::code("unavailable")),
            R"(window.__TOLLVANE__.reply(4, false, {"code":"unavailable"}))");
  EXPECT_EQ(replyScript(4, Answer::code("unavailable", "refused")),
            R"(window.__TOLLVANE__.reply(4, false, {"code":"unavailable","cause":"refused"}))");
  EXPECT_EQ(replyScript(5, Answer::text("</script>\u2028")),
            R"(window.__TOLLVANE__.reply(5, false, "\u003c/script\u003e\u2028"))");
  EXPECT_EQ(eventScript("auth://event", ojson::object({{"type", "failed"}})),
            R"(window.__TOLLVANE__.event("auth://event", {"type":"failed"}))");
  // The first number is the channel, the second the message's place in that channel.
  EXPECT_EQ(channelScript(2, 0, ojson("x\"y")), R"(window.__TOLLVANE__.channel(2, 0, "x\"y"))");
}

TEST(Bridge, AnAllowedCallReachesItsCommandAndIsAnsweredToTheCallingWindow) {
  BridgeHarness h;
  EXPECT_EQ(
      h.send(R"({"id":11,"cmd":"menu_bar_spend_snapshot","args":{}})"),
      R"(window.__TOLLVANE__.reply(11, true, {"days":[],"balanceUsd":null,"locale":"en","currency":{"code":"USD","rate":1}}))");
  EXPECT_EQ(h.posted.back().first, "main");
  EXPECT_EQ(h.send(R"({"id":12,"cmd":"auth_status","args":{}})"),
            R"(window.__TOLLVANE__.reply(12, false, {"code":"sidecar_missing"}))");
  // Two commands have been answered but only one went to the runtime: the spend snapshot runs
  // directly on the UI side, auth_status as a task.
  EXPECT_EQ(h.runtime.spawned, 1);
  // The dispatcher does not handle this name, as its own tests show, so the answer has to come
  // from the bridge.
  EXPECT_EQ(h.send(R"({"id":13,"cmd":"plugin:app|version","args":{}})"),
            R"(window.__TOLLVANE__.reply(13, true, "0.28.8"))");
}

TEST(Bridge, RefusedCallsAreAnsweredWithTheTextAndNeverReachTheBody) {
  struct Case {
    std::string text;
    Caller caller;
    std::string reply;
  };
  // In turn: a command that is not allowed, a wrong window, a wrong page address and a misspelt
  // name. All get the same wording, so a page cannot tell an unknown command from a forbidden one.
  std::vector<Case> cases = {
      {R"({"id":1,"cmd":"plugin:shell|open","args":{"path":"/"}})", kMain,
       R"(window.__TOLLVANE__.reply(1, false, "Command plugin:shell|open not allowed by ACL"))"},
      {R"({"id":2,"cmd":"menu_bar_quit","args":{}})", Caller{"other", "other", kMain.pageUri},
       R"(window.__TOLLVANE__.reply(2, false, "Command menu_bar_quit not allowed by ACL"))"},
      {R"({"id":3,"cmd":"menu_bar_quit","args":{}})", Caller{"main", "main", "https://evil.example/"},
       R"(window.__TOLLVANE__.reply(3, false, "Command menu_bar_quit not allowed by ACL"))"},
      {R"({"id":4,"cmd":"menu_bar_quitt","args":{}})", kMain,
       R"(window.__TOLLVANE__.reply(4, false, "Command menu_bar_quitt not allowed by ACL"))"},
      // The message cannot name its own window or page.
      {R"({"id":5,"cmd":"menu_bar_quit","args":{},"window":"main","origin":"tollvane://localhost/"})",
       Caller{"other", "other", "https://evil.example/"},
       R"(window.__TOLLVANE__.reply(5, false, "Command menu_bar_quit not allowed by ACL"))"},
  };
  for (const auto& c : cases) {
    // A new harness for each case, so that an exit status set by one could not carry over into the
    // next.
    BridgeHarness h;
    EXPECT_EQ(h.send(c.text, c.caller), c.reply);
    // Had the body of menu_bar_quit run, the fake app would hold an exit status.
    EXPECT_FALSE(h.app.exitStatus);
  }
}

TEST(Bridge, MessagesWithoutAUsableIdAreDropped) {
  BridgeHarness h;
  // A reply names the id of its call, so without an id there is nothing to address one to. The
  // quit command is used because its effect would show even though no reply does.
  EXPECT_EQ(h.send(R"({"cmd":"menu_bar_quit","args":{}})"), "");
  EXPECT_EQ(h.send("not json"), "");
  EXPECT_FALSE(h.app.exitStatus);
}

TEST(Bridge, EventsReachOnlyWindowsThatListen) {
  BridgeHarness h;
  // Nothing has subscribed yet, so the event is not posted at all.
  h.bridge.emit("main", "auth://event", ojson::object());
  EXPECT_TRUE(h.posted.empty());
  std::string r = h.send(
      R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"auth://event","target":{"kind":"Any"},"handler":1}})");
  ASSERT_EQ(r.rfind("window.__TOLLVANE__.reply(1, true, ", 0), 0u) << r;
  // The listener's id is chosen on the native side, so it is cut out of the reply: a reply ending
  // in "true, 5)" leaves "5)" after the prefix, and dropping the closing bracket leaves "5".
  std::string id = r.substr(std::string("window.__TOLLVANE__.reply(1, true, ").size());
  id.pop_back();
  h.posted.clear();
  h.bridge.emit("main", "auth://event", ojson::object({{"type", "verification"}}));
  // This event has no listener, and the next one goes to a window without any. Of the three emits
  // only the first may be posted.
  h.bridge.emit("main", "benchmark://progress", ojson::object());
  h.bridge.emit("menu-bar-popover", "auth://event", ojson::object());
  ASSERT_EQ(h.posted.size(), 1u);
  EXPECT_EQ(h.posted[0].second, R"(window.__TOLLVANE__.event("auth://event", {"type":"verification"}))");
  EXPECT_EQ(h.send(R"({"id":2,"cmd":"plugin:event|unlisten","args":{"event":"auth://event","eventId":)" + id + "}}"),
            "window.__TOLLVANE__.reply(2, true, null)");
  h.posted.clear();
  h.bridge.emit("main", "auth://event", ojson::object());
  EXPECT_TRUE(h.posted.empty());
  // Finding the text at exactly the prefix's length shows that the script begins with this
  // refusal; a missing text would give npos and fail.
  EXPECT_EQ(h.send(R"({"id":3,"cmd":"plugin:event|listen","args":{"event":"bad name!"}})")
                .find("reply(3, false, \"invalid args `event`"),
            std::string("window.__TOLLVANE__.").size());
}

// A page whose web process ended, or that another page replaced, gets no
// answer: the page loaded after it numbers its calls from 1 again, and an
// answer left over for the old one must not settle the new one's call of the
// same number. Events go to whatever page listens, and the new page listens
// anew.
TEST(Bridge, AnAnswerLeftOverForAPageThatIsGoneIsNotForTheWindowsNewPage) {
  BridgeHarness h;
  // The number the main window's page has before anything is replaced; answers to its calls must
  // carry it to the end.
  const std::uint64_t first = h.bridge.page("main");
  h.runtime.hold = true;
  h.bridge.receive(kMain, R"({"id":1,"cmd":"auth_status","args":{}})");
  h.send(R"({"id":2,"cmd":"plugin:event|listen","args":{"event":"auth://event","target":{"kind":"Any"},"handler":1}})");
  // Only the listen call has been answered. The status call sits in the runtime's held list,
  // already bound to the first page.
  ASSERT_EQ(h.pages, std::vector<std::uint64_t>{first});
  EXPECT_TRUE(h.bridge.current("main", first));

  // The web process ends while the sign-in status is being read.
  h.bridge.pageReplaced("main");
  // Replacing the page and dropping its listeners are two separate calls on the bridge. The first
  // makes the old number out of date, the second stops events until the new page subscribes.
  h.bridge.forgetListeners("main");
  EXPECT_FALSE(h.bridge.current("main", first));
  EXPECT_FALSE(h.bridge.listening("main", "auth://event"));
  // The new page's first call, numbered 1 as the old page's was.
  h.runtime.hold = false;
  EXPECT_EQ(h.send(R"({"id":1,"cmd":"plugin:app|version","args":{}})"),
            R"(window.__TOLLVANE__.reply(1, true, "0.28.8"))");
  const std::uint64_t second = h.pages.back();
  EXPECT_NE(second, first);
  EXPECT_TRUE(h.bridge.current("main", second));
  // The old page's answer comes in late: it is marked for the old page,
  // which the window layer drops.
  h.posted.clear();
  h.pages.clear();
  ASSERT_EQ(h.runtime.held.size(), 1u);
  // Runs the status task that was begun for the old page. It must still carry the page number from
  // when the call came in, not the one now current.
  h.runtime.held.front()();
  ASSERT_EQ(h.posted.size(), 1u);
  EXPECT_EQ(h.posted[0].second, R"(window.__TOLLVANE__.reply(1, false, {"code":"sidecar_missing"}))");
  EXPECT_EQ(h.pages[0], first);
  EXPECT_FALSE(h.bridge.current("main", h.pages[0]));
  // Another window's page is its own.
  EXPECT_TRUE(h.bridge.current("menu-bar-popover", h.bridge.page("menu-bar-popover")));
  // Page numbers are counted for each window separately: the popover was never replaced, so it
  // still has the number that main started with.
  EXPECT_EQ(h.bridge.page("menu-bar-popover"), first);
  // The new page listens again and gets the events, marked for any page.
  h.send(R"({"id":2,"cmd":"plugin:event|listen","args":{"event":"auth://event","target":{"kind":"Any"},"handler":1}})");
  h.posted.clear();
  h.pages.clear();
  h.bridge.emit("main", "auth://event", ojson::object({{"type", "verification"}}));
  EXPECT_EQ(h.pages, std::vector<std::uint64_t>{0});
}

TEST(Bridge, TheLinkOpenerOpensOnlyURLsInScope) {
  BridgeHarness h;
  EXPECT_EQ(h.send(R"({"id":1,"cmd":"plugin:opener|open_url","args":{"url":"https://tollvane.ai/docs"}})"),
            "window.__TOLLVANE__.reply(1, true, null)");
  EXPECT_EQ(h.send(R"({"id":2,"cmd":"plugin:opener|open_url","args":{"url":"file:///etc/passwd"}})"),
            R"(window.__TOLLVANE__.reply(2, false, "Not allowed to open url file:///etc/passwd"))");
  // A line break would hand the opener a second line of its own.
  EXPECT_EQ(h.send(R"({"id":4,"cmd":"plugin:opener|open_url","args":{"url":"https://tollvane.ai/\nfile:///x"}})"),
            R"(window.__TOLLVANE__.reply(4, false, "Not allowed to open url https://tollvane.ai/\nfile:///x"))");
  // Checked before the mailto link below, which is in scope and so reaches the opener as well. The
  // two refused URLs must not appear here.
  EXPECT_EQ(h.opened, std::vector<std::string>{"https://tollvane.ai/docs"});
  // From here the opener itself fails, which gives a different text from a URL that is out of
  // scope.
  h.openResult = base::Error::New("xdg-open missing");
  EXPECT_EQ(h.send(R"({"id":3,"cmd":"plugin:opener|open_url","args":{"url":"mailto:a@b.c"}})"),
            R"(window.__TOLLVANE__.reply(3, false, "failed to open url: xdg-open missing"))");
}

TEST(Bridge, TheUpdatersCommandsReachItsBodiesThroughTheDispatcher) {
  BridgeHarness h;
  h.states.updater.settings.currentVersion = "0.28.8";
  // No manifest is configured: the check fails with the text the page reads.
  EXPECT_EQ(
      h.send(R"({"id":1,"cmd":"plugin:updater|check","args":{"timeout":30000}})"),
      R"(window.__TOLLVANE__.reply(1, false, "could not fetch a valid release json from the remote: no endpoints"))");
  EXPECT_EQ(h.send(R"({"id":2,"cmd":"plugin:resources|close","args":{"rid":4}})"),
            R"(window.__TOLLVANE__.reply(2, false, "resource id 4 is invalid"))");
  EXPECT_EQ(
      h.send(R"({"id":3,"cmd":"plugin:updater|download_and_install","args":{"rid":4,"onEvent":"__CHANNEL__:1"}})"),
      R"(window.__TOLLVANE__.reply(3, false, "Update package is unavailable."))");
  // A handle that a check gave out is released once.
  h.states.updater.offers[9] = UpdateOffer{};
  EXPECT_EQ(h.send(R"({"id":4,"cmd":"plugin:resources|close","args":{"rid":9}})"),
            R"(window.__TOLLVANE__.reply(4, true, null))");
  EXPECT_EQ(h.send(R"({"id":5,"cmd":"plugin:resources|close","args":{"rid":9}})"),
            R"(window.__TOLLVANE__.reply(5, false, "resource id 9 is invalid"))");
  // The popover may call none of them.
  const Caller popover{"menu-bar-popover", "menu-bar-popover", "tollvane://localhost/index.html"};
  EXPECT_NE(h.send(R"({"id":6,"cmd":"plugin:updater|check","args":{}})", popover).find("not allowed"),
            std::string::npos);
}

}  // namespace
}  // namespace tollvane::desktop
