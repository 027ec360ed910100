// The computer-use service with a fake provider and an in-memory snapshot
// store: the operation lock and its cancellation, app and window resolution,
// stale identities, snapshot expiry, element lookups, the order of an
// action's checks, and the service of this build.
#include <algorithm>
#include <future>
#include <map>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "base/context.h"
#include "cli/internal/computeruse/errors.h"
#include "cli/internal/computeruse/service.h"
#include "computer_fixture.h"
#include "tests/support/temp_dir.h"

namespace tollvane::computeruse {
namespace {

using std::chrono::seconds;

class FakeProvider : public Provider {
 public:
  std::vector<App> apps;
  std::map<std::int64_t, std::vector<Window>> windows;  // by process id
  std::vector<Element> elements;
  std::string tree = "tree";
  // Changes the observed state before it is returned (stale identities).
  std::function<void(State&)> alterState;
  base::Error performError, stateError;
  base::Result<std::string> png = pngOf(4, 3);
  std::vector<PerformRequest> performed;
  std::vector<std::string> calls;
  // Runs inside ListApps (a test holds the lock there).
  std::function<void()> duringListApps;

  base::Result<computeruse::Capabilities> Capabilities(const base::Context&) override {
    calls.push_back("capabilities");
    computeruse::Capabilities c;
    c.Provider = "fake";
    return c;
  }
  base::Result<State> GetState(const base::Context&, const Target& t) override {
    calls.push_back("state");
    if (stateError) return stateError;
    State s;
    s.App = t.App;
    s.Window = t.Window;
    s.Snapshot.TreeText = tree;
    s.Snapshot.Elements = elements;
    if (alterState) alterState(s);
    return s;
  }
  base::Result<std::vector<App>> ListApps(const base::Context&) override {
    calls.push_back("apps");
    if (duringListApps) duringListApps();
    return apps;
  }
  base::Result<std::vector<Window>> ListWindows(const base::Context&, const App& app) override {
    calls.push_back("windows");
    return windows[app.PID];
  }
  base::Error Perform(const base::Context&, const PerformRequest& r) override {
    calls.push_back("perform");
    performed.push_back(r);
    return performError;
  }
  base::Result<PermissionStatus> Permissions(const base::Context&) override {
    return PermissionStatus{"granted", "granted", "denied"};
  }
  base::Result<std::string> Screenshot(const base::Context&, const Target&) override {
    calls.push_back("screenshot");
    return png;
  }
};

class MemoryStore : public SnapshotStore {
 public:
  std::map<std::string, SnapshotRecord> records;
  base::Error saveError, loadError, deleteError;
  std::vector<std::string> calls;

  base::Error Delete(const base::Context&, const std::string& s, std::int64_t pid, std::int64_t w) override {
    calls.push_back("delete " + snapshotKey(s, pid, w));
    if (deleteError) return deleteError;
    records.erase(snapshotKey(s, pid, w));
    return {};
  }
  base::Result<SnapshotRecord> Load(const base::Context&, const std::string& s, std::int64_t pid,
                                    std::int64_t w) override {
    calls.push_back("load " + snapshotKey(s, pid, w));
    if (loadError) return loadError;
    auto it = records.find(snapshotKey(s, pid, w));
    if (it == records.end()) return base::wrap(ErrSnapshotNotFound, "read record");
    return it->second;
  }
  base::Error Save(const base::Context&, const SnapshotRecord& r) override {
    calls.push_back("save " + r.Key());
    if (saveError) return saveError;
    records[r.Key()] = r;
    return {};
  }
};

// A store that is also the locker, as one shared between processes would be.
class LockingStore : public MemoryStore, public OperationLocker {
 public:
  int locks = 0, releases = 0;
  base::Result<ReleaseFunc> Lock(const base::Context&) override {
    ++locks;
    return ReleaseFunc([this] { ++releases; });
  }
};

Element element(std::int64_t index, std::vector<std::string> actions = {}) {
  Element e;
  e.Index = index;
  e.Path = {0, index};
  e.Role = "AXButton";
  e.Title = "button " + std::to_string(index);
  e.Frame = {1, 2, 3, 4};
  e.Actions = std::move(actions);
  e.Fingerprint = "el" + std::to_string(index);
  return e;
}

class ServiceTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  testsupport::TempDir tmp;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1765700000);
  std::shared_ptr<Service> service;
  base::Context ctx;

  void SetUp() override {
    provider->apps = {{"Notes", "com.apple.Notes", 100, true, 2},
                      {"Editor", "com.example.editor", 200, false, 1},
                      {"Editor", "com.example.editor", 201, false, 1},
                      {"com.apple.Notes", "org.other.app", 300, false, 0},
                      {"Terminal", "com.apple.Terminal", 400, false, 1}};
    provider->windows[100] = {{11, 0, "First", {0, 0, 800, 600}, false, "fp11"},
                              {12, 1, "Second " + kAWS, {0, 0, 400, 300}, true, "fp12"}};
    provider->windows[200] = {{21, 0, "Only", {0, 0, 100, 100}, false, "fp21"}};
    provider->elements = {element(1), element(2, {"AXPress", "AXShowMenu"}), element(3)};
    service = NewService(provider, store, ServiceOptions{[this] { return now; }, tmp / "shots"});
  }

  ActionRequest action(const char* kind) {
    ActionRequest r;
    r.App = "Notes";
    r.Kind = kind;
    return r;
  }
  State observe(StateRequest req = {"Notes"}) {
    auto s = service->GetAppState(ctx, req);
    EXPECT_TRUE(s.ok()) << s.error().message();
    return s.ok() ? *s : State{};
  }
};

std::string codeOf(const base::Error& e) { return ErrorCode(e); }

TEST_F(ServiceTest, AppResolution) {
  struct Case {
    const char* selector;
    std::string code;
    std::string message;  // or, when the code is empty, the resolved app's process id
  };
  const Case cases[] = {
      {"  Notes ", "", "100"},
      {"com.example.editor", "app_ambiguous",
       "application name \"com.example.editor\" matches multiple processes: com.example.editor (pid:200), "
       "com.example.editor (pid:201); use a bundle ID or pid:<number>"},
      {"pid:201", "", "201"},
      {"pid:+201", "", "201"},
      {"pid:0", "invalid_argument", "app PID selector must be pid:<positive integer>"},
      {"pid:-3", "invalid_argument", "app PID selector must be pid:<positive integer>"},
      {"pid:x", "invalid_argument", "app PID selector must be pid:<positive integer>"},
      {"PID:200", "app_not_found", "application \"PID:200\" is not running; run 'tollvane computer list-apps'"},
      {"pid:999", "app_not_found", "application \"pid:999\" is not running; run 'tollvane computer list-apps'"},
      // A bundle identifier equal to the selector wins over another app's name.
      {"com.apple.Notes", "", "100"},
      {"Terminal", "app_blocked",
       "application \"Terminal\" (com.apple.Terminal) is blocked: terminal applications are blocked because they "
       "bypass shell execution controls"},
      {"notes", "app_not_found", "application \"notes\" is not running; run 'tollvane computer list-apps'"},
      {" \t", "invalid_argument", "app selector is required"},
  };
  for (const auto& c : cases) {
    auto app = service->ResolveApp(ctx, c.selector);
    if (c.code.empty()) {
      ASSERT_TRUE(app.ok()) << c.selector << ": " << app.error().message();
      EXPECT_EQ(std::to_string(app->PID), c.message) << c.selector;
    } else {
      ASSERT_FALSE(app.ok()) << c.selector;
      EXPECT_EQ(codeOf(app.error()), c.code) << c.selector;
      EXPECT_EQ(app.error().message(), c.message) << c.selector;
    }
  }
  // A parse failure keeps its reason as the cause.
  EXPECT_TRUE(service->ResolveApp(ctx, "pid:x").error().cause());
}

TEST_F(ServiceTest, BlockedAppAmongSeveralMatchesIsAmbiguous) {
  provider->apps.push_back({"Terminal", "", 401, false, 1});
  auto app = service->ResolveApp(ctx, "Terminal");
  EXPECT_EQ(codeOf(app.error()), "app_ambiguous");
  EXPECT_EQ(app.error().message(),
            "application name \"Terminal\" matches multiple processes: com.apple.Terminal (pid:400), Terminal "
            "(pid:401); use a bundle ID or pid:<number>");
}

TEST_F(ServiceTest, WindowChoice) {
  struct Case {
    std::optional<std::int64_t> index, id;
    std::int64_t want;  // window id, or 0 for an error
    const char* message;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 12, ""},  // the focused one
      {0, std::nullopt, 11, ""},
      {0, 12, 12, ""},  // the id decides
      {5, std::nullopt, 0, "window index 5 was not found for \"Notes\""},
      {std::nullopt, -1, 0, "window id -1 was not found for \"Notes\""},
  };
  for (const auto& c : cases) {
    auto s = service->GetAppState(ctx, StateRequest{"Notes", c.index, c.id, "", true});
    if (c.want != 0) {
      ASSERT_TRUE(s.ok()) << s.error().message();
      EXPECT_EQ(s->Window.ID, c.want);
    } else {
      EXPECT_EQ(codeOf(s.error()), "window_not_found");
      EXPECT_EQ(s.error().message(), c.message);
    }
  }
  provider->windows[100][1].Focused = false;
  EXPECT_EQ(observe(StateRequest{"Notes", {}, {}, "", true}).Window.ID, 11);  // none focused: the first
  provider->windows[100].clear();
  auto none = service->GetAppState(ctx, StateRequest{"Notes"});
  EXPECT_EQ(codeOf(none.error()), "window_not_found");
  EXPECT_EQ(none.error().message(), "application \"Notes\" has no accessible windows");
}

TEST_F(ServiceTest, ListsAreRedacted) {
  provider->apps[0].Name = "Notes " + kAWS;
  auto apps = service->ListApps(ctx);
  ASSERT_TRUE(apps.ok());
  EXPECT_EQ((*apps)[0].Name, "Notes [REDACTED:aws_access_key]");
  EXPECT_EQ(apps->size(), 5u) << "blocked apps are listed like any other";
  auto windows = service->ListWindows(ctx, "com.apple.Notes");
  ASSERT_TRUE(windows.ok());
  EXPECT_EQ((*windows)[1].Title, "Second [REDACTED:aws_access_key]");
  provider->calls.clear();
  EXPECT_EQ(service->ListWindows(ctx, "  ").error().message(), "app selector is required");
  EXPECT_TRUE(provider->calls.empty());
}

TEST_F(ServiceTest, ObservationSavesSnapshotAndScreenshot) {
  const State s = observe(StateRequest{"Notes", {}, {}, "run-1", false});
  EXPECT_EQ(s.Snapshot.ElementCount, 3);
  EXPECT_EQ(s.Window.Title, "Second [REDACTED:aws_access_key]");
  ASSERT_TRUE(s.Screenshot);
  EXPECT_EQ(s.Screenshot->Width, 4);
  EXPECT_EQ(s.Screenshot->Height, 3);
  EXPECT_EQ(std::filesystem::path(s.Screenshot->Path).parent_path(), tmp / "shots");
  ASSERT_EQ(store->records.count("run-1_100-12"), 1u);
  const SnapshotRecord& r = store->records["run-1_100-12"];
  EXPECT_EQ(r.CreatedAt, now);
  EXPECT_EQ(r.WindowFingerprint, "fp12");
  EXPECT_EQ(r.BundleID, "com.apple.Notes");
  ASSERT_EQ(r.Elements.size(), 3u);
  EXPECT_EQ(r.Elements[1].Actions, (std::vector<std::string>{"AXPress", "AXShowMenu"}));
  EXPECT_EQ(r.Elements[1].Path, (std::vector<std::int64_t>{0, 2}));
}

TEST_F(ServiceTest, ScreenshotFailureDoesNotFailTheObservation) {
  provider->png = base::Error::New("capture failed " + kAWS);
  State s = observe();
  EXPECT_FALSE(s.Screenshot);
  ASSERT_TRUE(s.ScreenshotError);
  EXPECT_EQ(s.ScreenshotError->Code, "internal_error");
  EXPECT_EQ(s.ScreenshotError->Message, "capture failed [REDACTED:aws_access_key]");
  provider->png = std::string("not png");
  s = observe();
  EXPECT_EQ(s.ScreenshotError->Message, "png: invalid format: not a PNG file");
  provider->calls.clear();
  s = observe(StateRequest{"Notes", {}, {}, "", true});
  EXPECT_FALSE(s.Screenshot || s.ScreenshotError);
  EXPECT_EQ(std::count(provider->calls.begin(), provider->calls.end(), "screenshot"), 0);
}

TEST_F(ServiceTest, StaleIdentities) {
  provider->alterState = [](State& s) { s.App.BundleID = "COM.APPLE.NOTES"; };
  EXPECT_TRUE(service->GetAppState(ctx, StateRequest{"Notes"}).ok()) << "letter case of the bundle does not matter";
  store->records.clear();
  provider->alterState = [](State& s) { s.App.PID = 101; };
  auto r = service->GetAppState(ctx, StateRequest{"Notes"});
  EXPECT_EQ(codeOf(r.error()), "app_stale");
  EXPECT_EQ(r.error().message(), "the selected application identity changed during observation; run list-apps again");
  provider->alterState = [](State& s) { s.Window.Fingerprint = "other"; };
  r = service->GetAppState(ctx, StateRequest{"Notes"});
  EXPECT_EQ(codeOf(r.error()), "window_stale");
  EXPECT_EQ(r.error().message(), "the selected window identity changed during observation; run list-windows again");
  provider->alterState = [](State& s) { s.Window.ID = 11; };
  EXPECT_EQ(codeOf(service->GetAppState(ctx, StateRequest{"Notes"}).error()), "window_stale");
  EXPECT_TRUE(store->records.empty()) << "nothing saved for a stale observation";
}

TEST_F(ServiceTest, StoreFailuresBecomeInternalErrors) {
  store->saveError = base::Error::New("disk full");
  auto r = service->GetAppState(ctx, StateRequest{"Notes"});
  EXPECT_EQ(codeOf(r.error()), "internal_error");
  EXPECT_EQ(r.error().message(), "save computer-use snapshot: disk full");
  EXPECT_EQ(r.error().cause().message(), "disk full");
  store->saveError = {};
  store->loadError = base::Error::New("corrupt");
  ActionRequest a = action("click");
  a.ElementIndex = 1;
  auto p = service->Perform(ctx, a);
  EXPECT_EQ(p.error().message(), "load computer-use snapshot: corrupt");
  store->loadError = {};
  a = action("press-key");
  a.Key = "return";
  store->deleteError = base::Error::New("locked");
  p = service->Perform(ctx, a);
  EXPECT_EQ(codeOf(p.error()), "internal_error");
  EXPECT_EQ(p.error().message(), "invalidate computer-use snapshot before action: locked");
  EXPECT_TRUE(provider->performed.empty());
}

TEST_F(ServiceTest, SnapshotAgeAndIdentity) {
  observe();
  ActionRequest a = action("click");
  a.ElementIndex = 2;
  struct Case {
    std::chrono::system_clock::duration age;
    bool fresh;
  };
  const std::chrono::system_clock::time_point saved = now;
  for (const Case c : {Case{seconds(120), true}, Case{seconds(120) + std::chrono::nanoseconds(1), false},
                       Case{-seconds(1), true}, Case{-seconds(1) - std::chrono::nanoseconds(1), false}}) {
    store->records["100-12"].CreatedAt = saved;
    now = saved + c.age;
    provider->performed.clear();
    auto p = service->Perform(ctx, a);
    if (c.fresh) {
      EXPECT_TRUE(p.ok()) << p.error().message();
      ASSERT_EQ(provider->performed.size(), 1u);
    } else {
      EXPECT_EQ(codeOf(p.error()), "element_stale");
      EXPECT_EQ(p.error().message(), "the element snapshot expired; run get-app-state again");
      EXPECT_TRUE(provider->performed.empty());
    }
  }
  now = saved;
  store->records["100-12"].CreatedAt = now;
  store->records["100-12"].BundleID = "com.other";
  auto p = service->Perform(ctx, a);
  EXPECT_EQ(p.error().message(), "the cached application identity changed; run get-app-state again");
  store->records["100-12"].BundleID = "COM.apple.notes";
  a.ElementIndex = 9;
  p = service->Perform(ctx, a);
  EXPECT_EQ(codeOf(p.error()), "element_not_found");
  EXPECT_EQ(p.error().message(), "element index 9 is not in the latest snapshot; run get-app-state again");
}

TEST_F(ServiceTest, SessionsNamespaceSnapshots) {
  observe(StateRequest{"Notes", {}, {}, "a", true});
  ActionRequest click = action("click");
  click.ElementIndex = 1;
  click.SessionID = "b";
  auto p = service->Perform(ctx, click);
  EXPECT_EQ(codeOf(p.error()), "element_stale");
  EXPECT_EQ(p.error().message(), "no current element snapshot; run get-app-state again");
  EXPECT_TRUE(base::is(p.error(), ErrSnapshotNotFound));
  click.SessionID = "";
  EXPECT_EQ(codeOf(service->Perform(ctx, click).error()), "element_stale");
  click.SessionID = "a";
  EXPECT_TRUE(service->Perform(ctx, click).ok());
}

TEST_F(ServiceTest, ActionCarriesExpectedElementsAndObservesAfterwards) {
  observe(StateRequest{"Notes", 0, {}, "", true});  // window 11
  provider->calls.clear();
  store->calls.clear();
  ActionRequest a = action("perform-secondary-action");
  a.WindowIndex = 0;
  a.ElementIndex = 2;
  a.SecondaryAction = "AXShowMenu";
  a.RestoreWindow = true;
  a.NoScreenshot = true;
  store->records["100-11"].WindowFingerprint = "saved-fp";
  auto p = service->Perform(ctx, a);
  ASSERT_TRUE(p.ok()) << p.error().message();
  ASSERT_EQ(provider->performed.size(), 1u);
  const PerformRequest& pr = provider->performed[0];
  EXPECT_EQ(pr.Target.Window.ID, 11);
  EXPECT_EQ(pr.ExpectedWindowFingerprint, "saved-fp");
  ASSERT_TRUE(pr.ExpectedElement);
  EXPECT_EQ(pr.ExpectedElement->Fingerprint, "el2");
  EXPECT_TRUE(pr.RestoreWindow);
  EXPECT_EQ(pr.SecondaryAction, "AXShowMenu");
  // The snapshot of the target is dropped before the provider acts; the state
  // after it is the focused window's, not necessarily the target's.
  EXPECT_EQ(store->calls, (std::vector<std::string>{"load 100-11", "delete 100-11", "save 100-12"}));
  EXPECT_EQ(p->Window.ID, 12);
  EXPECT_EQ(store->records.count("100-11"), 0u);
}

TEST_F(ServiceTest, SecondaryActionMustBeAdvertisedExactly) {
  observe();
  ActionRequest a = action("perform-secondary-action");
  a.ElementIndex = 2;
  a.SecondaryAction = "axpress";
  auto p = service->Perform(ctx, a);
  EXPECT_EQ(codeOf(p.error()), "action_not_supported");
  EXPECT_EQ(p.error().message(),
            "element index 2 did not advertise accessibility action \"axpress\"; run get-app-state again");
  EXPECT_TRUE(provider->performed.empty());
  EXPECT_EQ(store->records.count("100-12"), 1u) << "a refused action keeps the snapshot";
}

TEST_F(ServiceTest, DragLooksUpBothEnds) {
  observe();
  ActionRequest a = action("drag");
  a.FromElementIndex = 1;
  a.ToElementIndex = 3;
  ASSERT_TRUE(service->Perform(ctx, a).ok());
  const PerformRequest& pr = provider->performed.at(0);
  EXPECT_EQ(pr.ExpectedFromElement->Index, 1);
  EXPECT_EQ(pr.ExpectedToElement->Index, 3);
  EXPECT_FALSE(pr.ExpectedElement);
  EXPECT_EQ(pr.ExpectedWindowFingerprint, "fp12");
}

TEST_F(ServiceTest, FailedActionLeavesNoSnapshot) {
  observe();
  provider->performError = base::Error::New("the app refused");
  ActionRequest a = action("click");
  a.ElementIndex = 1;
  auto p = service->Perform(ctx, a);
  EXPECT_EQ(p.error().message(), "the app refused");
  provider->performError = {};
  p = service->Perform(ctx, a);
  EXPECT_EQ(p.error().message(), "no current element snapshot; run get-app-state again");
}

TEST_F(ServiceTest, FailedRefreshStillReportsSuccess) {
  provider->stateError = NewError(code::kWindowStale, "gone " + kAWS);
  ActionRequest a = action("click");
  a.X = 10, a.Y = 10;
  auto p = service->Perform(ctx, a);
  ASSERT_TRUE(p.ok()) << p.error().message();
  ASSERT_TRUE(p->RefreshError);
  EXPECT_EQ(p->RefreshError->Code, "window_stale");
  EXPECT_EQ(p->RefreshError->Message, "gone [REDACTED:aws_access_key]");
  EXPECT_EQ(p->Window.ID, 12);
  EXPECT_EQ(p->Window.Title, "Second [REDACTED:aws_access_key]");
  EXPECT_TRUE(p->Snapshot.TreeText.empty());
}

TEST_F(ServiceTest, ActionChecksInOrder) {
  struct Case {
    const char* name;
    std::function<void(ActionRequest&)> edit;
    const char* code;
    const char* message;
  };
  const std::string key = "sk-ant-" + std::string(24, 'x');
  const Case cases[] = {
      {"blank app", [](auto& r) { r.App = " "; }, "invalid_argument", "app selector is required"},
      {"bad session", [](auto& r) { r.SessionID = "a b"; }, "invalid_argument",
       "session id may only contain letters, digits, '-', '_', and '.'"},
      {"empty typed text", [](auto& r) { r.Kind = "type-text"; }, "invalid_argument",
       "type-text requires non-empty text"},
      {"empty pasted text", [](auto& r) { r.Kind = "paste-text"; }, "invalid_argument",
       "paste-text requires non-empty text"},
      // A credential is refused before the kind's own rules.
      {"credential in set-value without index", [&](auto& r) { r.Kind = "set-value", r.Text = key; }, "sensitive_text",
       "refusing to send detected credential text through computer use (anthropic_key)"},
      {"credential pasted", [&](auto& r) { r.Kind = "paste-text", r.Text = "x" + key; }, "sensitive_text",
       "refusing to send detected credential text through computer use (anthropic_key)"},
      {"click nowhere", [](auto&) {}, "invalid_argument", "click requires element-index or both x and y"},
      {"outside the window", [](auto& r) { r.X = 400, r.Y = 1; }, "invalid_argument",
       "action coordinates (400,1) are outside the selected 400x300 window"},
      {"blocked app", [](auto& r) { r.App = "Terminal", r.X = 1, r.Y = 1; }, "app_blocked",
       "application \"Terminal\" (com.apple.Terminal) is blocked: terminal applications are blocked because they "
       "bypass shell execution controls"},
  };
  for (const auto& c : cases) {
    ActionRequest r = action("click");
    c.edit(r);
    auto p = service->Perform(ctx, r);
    ASSERT_FALSE(p.ok()) << c.name;
    EXPECT_EQ(codeOf(p.error()), c.code) << c.name;
    EXPECT_EQ(p.error().message(), c.message) << c.name;
  }
  EXPECT_TRUE(provider->performed.empty());
  // The provider gets the request's own text, not a cleaned copy.
  ActionRequest typed = action("type-text");
  typed.Text = "hello\x1b[1m\n";
  ASSERT_TRUE(service->Perform(ctx, typed).ok());
  EXPECT_EQ(provider->performed.at(0).Text, "hello\x1b[1m\n");
}

TEST_F(ServiceTest, ScreenshotReturnsProviderBytes) {
  auto png = service->Screenshot(ctx, StateRequest{"Notes", 0});
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(*png, pngOf(4, 3));
  EXPECT_FALSE(std::filesystem::exists(tmp / "shots")) << "no file is written";
  EXPECT_EQ(service->Screenshot(ctx, StateRequest{"Notes", -1}).error().message(),
            "window-index must be zero or greater");
}

TEST_F(ServiceTest, StoreWithItsOwnLockIsTheLocker) {
  auto locking = std::make_shared<LockingStore>();
  auto s = NewService(provider, locking, ServiceOptions{[this] { return now; }, tmp / "shots"});
  ASSERT_TRUE(s->ListApps(ctx).ok());
  ASSERT_TRUE(s->GetAppState(ctx, StateRequest{"Notes", {}, {}, "", true}).ok());
  ASSERT_FALSE(s->GetAppState(ctx, StateRequest{"nobody"}).ok());
  EXPECT_TRUE(s->Capabilities(ctx).ok());
  EXPECT_EQ(locking->locks, 3);
  EXPECT_EQ(locking->releases, 3);
}

// One operation at a time: while ListApps holds the lock inside the
// provider, others wait; a deadline gives action_timeout, a cancellation
// its own error, and the checks before the lock and Capabilities never wait.
TEST_F(ServiceTest, OperationLock) {
  std::promise<void> entered, proceed;
  std::shared_future<void> go = proceed.get_future().share();
  bool held = false;  // only the first ListApps holds on
  provider->duringListApps = [&] {
    if (std::exchange(held, true)) return;
    entered.set_value();
    go.wait();
  };
  std::thread holder([&] { EXPECT_TRUE(service->ListApps(ctx).ok()); });
  entered.get_future().wait();

  const base::Context expired = ctx.withDeadline(base::Context::Clock::now());
  auto timedOut = service->GetAppState(expired, StateRequest{"Notes"});
  EXPECT_EQ(codeOf(timedOut.error()), "action_timeout");
  EXPECT_EQ(timedOut.error().message(), "another computer-use operation did not finish before the lock timeout");
  EXPECT_TRUE(base::is(timedOut.error(), base::ErrDeadlineExceeded));

  std::stop_source stop;
  stop.request_stop();
  auto cancelled = service->Perform(ctx.withStop(stop.get_token()), [] {
    ActionRequest r;
    r.App = "Notes", r.Kind = "press-key", r.Key = "a";
    return r;
  }());
  EXPECT_TRUE(base::is(cancelled.error(), base::ErrCanceled));
  EXPECT_EQ(codeOf(cancelled.error()), "internal_error");

  // A failure guard only: these must answer at once, without the lock.
  const base::Context guard = ctx.withTimeout(seconds(30));
  EXPECT_TRUE(service->Capabilities(guard).ok());
  EXPECT_TRUE(service->Permissions(guard).ok());
  EXPECT_EQ(codeOf(service->ListWindows(guard, "").error()), "invalid_argument");
  EXPECT_EQ(codeOf(service->GetAppState(guard, StateRequest{"Notes", -2}).error()), "invalid_argument");

  // A waiter with no deadline gets the lock once the holder returns.
  auto waiter = std::async(std::launch::async, [&] { return service->ListApps(ctx).ok(); });
  proceed.set_value();
  holder.join();
  EXPECT_TRUE(waiter.get());
}

TEST(LocalOperationLocker, OneTokenReleasedOnce) {
  auto locker = newLocalOperationLocker();
  const base::Context bg;
  auto first = locker->Lock(bg);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(base::is(locker->Lock(bg.withDeadline(base::Context::Clock::now())).error(), base::ErrDeadlineExceeded));
  std::stop_source stop;
  auto waiting = std::async(std::launch::async, [&] { return locker->Lock(bg.withStop(stop.get_token())); });
  stop.request_stop();
  EXPECT_TRUE(base::is(waiting.get().error(), base::ErrCanceled));
  (*first)();
  auto second = locker->Lock(bg.withDeadline(base::Context::Clock::now() + seconds(30)));
  ASSERT_TRUE(second.ok());
  (*second)();
}

TEST(DefaultService, ChecksAnswerThenThePlatformRefuses) {
  auto s = NewDefaultService();
  ASSERT_TRUE(s.ok());
  const base::Context ctx;
  auto caps = (*s)->Capabilities(ctx);
  ASSERT_TRUE(caps.ok());
  EXPECT_EQ(caps->Platform, "windows");
  EXPECT_EQ(ErrorCode((*s)->Permissions(ctx).error()), "unsupported_platform");
  EXPECT_EQ(ErrorCode((*s)->ListApps(ctx).error()), "unsupported_platform");
  EXPECT_EQ(ErrorCode((*s)->ListWindows(ctx, "Notes").error()), "unsupported_platform");
  EXPECT_EQ(ErrorCode((*s)->GetAppState(ctx, StateRequest{"Notes"}).error()), "unsupported_platform");
  EXPECT_EQ(ErrorCode((*s)->Screenshot(ctx, StateRequest{"Notes"}).error()), "unsupported_platform");
  ActionRequest click;
  click.App = "Notes", click.Kind = "click", click.ElementIndex = 3;
  EXPECT_EQ(ErrorCode((*s)->Perform(ctx, click).error()), "unsupported_platform");
  ActionRequest typed;
  typed.App = "Notes", typed.Kind = "type-text";
  EXPECT_EQ((*s)->Perform(ctx, typed).error().message(), "type-text requires non-empty text");
}

}  // namespace
}  // namespace tollvane::computeruse
