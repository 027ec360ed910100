#include "cli/internal/computeruse/service.h"

#include "base/gofmt.h"
#include "base/strings.h"
#include "cli/internal/cliprompt/text.h"
#include "cli/internal/computeruse/errors.h"
#include "cli/internal/computeruse/safety.h"
#include "cli/internal/computeruse/screenshots.h"
#include "cli/internal/computeruse/unsupported.h"
#include "cli/internal/computeruse/validate.h"

namespace tollvane::computeruse {

namespace {

constexpr auto kSnapshotLifetime = std::chrono::seconds(120);
constexpr auto kSnapshotClockSkew = std::chrono::seconds(1);

CachedElement cacheOf(const Element& e) { return {e.Index, e.Path, e.Role, e.Frame, e.Fingerprint, e.Actions}; }

}  // namespace

// The lock, given back exactly once when the operation returns.
struct Service::Held {
  ReleaseFunc release;
  explicit Held(ReleaseFunc r) : release(std::move(r)) {}
  ~Held() {
    if (release) release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

struct Service::Cached {
  CachedElement element;
  SnapshotRecord record;
};

Service::Service(std::shared_ptr<Provider> provider, std::shared_ptr<SnapshotStore> store, ServiceOptions options)
    : provider_(std::move(provider)),
      store_(std::move(store)),
      now_(std::move(options.now)),
      screenshotDir_(std::move(options.screenshotDir)) {
  // A store shared between processes serialises them through its own lock.
  if (auto shared = std::dynamic_pointer_cast<OperationLocker>(store_)) {
    locker_ = std::move(shared);
  } else {
    locker_ = newLocalOperationLocker();
  }
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
  if (screenshotDir_.empty()) screenshotDir_ = screenshotDir();
}

std::shared_ptr<Service> NewService(std::shared_ptr<Provider> provider, std::shared_ptr<SnapshotStore> store,
                                    ServiceOptions options) {
  return std::make_shared<Service>(std::move(provider), std::move(store), std::move(options));
}

base::Result<std::shared_ptr<Service>> NewDefaultService() {
  return NewService(unsupportedProvider(), unsupportedSnapshotStore());
}

base::Result<std::unique_ptr<Service::Held>> Service::lock(const base::Context& ctx) {
  auto release = locker_->Lock(ctx);
  if (!release.ok()) {
    if (base::is(release.error(), base::ErrDeadlineExceeded)) {
      return NewError(code::kActionTimeout, "another computer-use operation did not finish before the lock timeout",
                      release.error());
    }
    return release.error();
  }
  return std::make_unique<Held>(std::move(*release));
}

base::Result<Capabilities> Service::Capabilities(const base::Context& ctx) { return provider_->Capabilities(ctx); }

base::Result<PermissionStatus> Service::Permissions(const base::Context& ctx) { return provider_->Permissions(ctx); }

base::Result<std::vector<App>> Service::ListApps(const base::Context& ctx) {
  auto held = lock(ctx);
  if (!held.ok()) return held.error();
  auto apps = provider_->ListApps(ctx);
  if (!apps.ok()) return apps.error();
  for (App& app : *apps) {
    app.Name = redactSensitiveText(app.Name);
    app.BundleID = redactSensitiveText(app.BundleID);
  }
  return apps;
}

base::Result<App> Service::ResolveApp(const base::Context& ctx, const std::string& selector) {
  auto held = lock(ctx);
  if (!held.ok()) return held.error();
  return resolveAppLocked(ctx, selector);
}

base::Result<std::vector<Window>> Service::ListWindows(const base::Context& ctx, const std::string& selector) {
  if (base::trimSpace(selector).empty()) return invalidArgument("app selector is required");
  auto held = lock(ctx);
  if (!held.ok()) return held.error();
  auto app = resolveAppLocked(ctx, selector);
  if (!app.ok()) return app.error();
  auto windows = provider_->ListWindows(ctx, *app);
  if (!windows.ok()) return windows.error();
  for (Window& w : *windows) w.Title = redactSensitiveText(w.Title);
  return windows;
}

base::Result<State> Service::GetAppState(const base::Context& ctx, const StateRequest& req) {
  if (base::Error e = validateTargetRequest(req.App, req.WindowIndex)) return e;
  if (base::Error e = validateSessionID(req.SessionID)) return e;
  auto held = lock(ctx);
  if (!held.ok()) return held.error();
  return getAppStateLocked(ctx, req);
}

base::Result<std::string> Service::Screenshot(const base::Context& ctx, const StateRequest& req) {
  if (base::Error e = validateTargetRequest(req.App, req.WindowIndex)) return e;
  if (base::Error e = validateSessionID(req.SessionID)) return e;
  auto held = lock(ctx);
  if (!held.ok()) return held.error();
  auto target = resolveTarget(ctx, req.App, req.WindowIndex, req.WindowID);
  if (!target.ok()) return target.error();
  return provider_->Screenshot(ctx, *target);
}

base::Result<App> Service::resolveAppLocked(const base::Context& ctx, const std::string& selector) {
  const std::string wanted = base::trimSpace(selector);
  if (wanted.empty()) return invalidArgument("app selector is required");
  auto apps = provider_->ListApps(ctx);
  if (!apps.ok()) return apps.error();

  std::vector<App> matches;
  if (wanted.rfind("pid:", 0) == 0) {
    auto pid = parseBase10(std::string_view(wanted).substr(4));
    if (!pid.ok() || *pid <= 0) {
      return NewError(code::kInvalidArgument, "app PID selector must be pid:<positive integer>", pid.error());
    }
    for (const App& a : *apps) {
      if (a.PID == *pid) matches.push_back(a);
    }
  } else {
    // A bundle identifier wins over a name.
    for (const App& a : *apps) {
      if (a.BundleID == wanted) matches.push_back(a);
    }
    if (matches.empty()) {
      for (const App& a : *apps) {
        if (a.Name == wanted) matches.push_back(a);
      }
    }
  }

  if (matches.size() == 1) {
    if (base::Error blocked = blockedAppError(matches.front())) return blocked;
    return matches.front();
  }
  if (matches.size() > 1) {
    std::vector<std::string> listed;
    for (const App& a : matches) {
      const std::string& label = a.BundleID.empty() ? a.Name : a.BundleID;
      listed.push_back(base::goSprintf("%s (pid:%d)", {redactSensitiveText(label), a.PID}));
    }
    return NewError(
        code::kAppAmbiguous,
        base::goSprintf("application name %q matches multiple processes: %s; use a bundle ID or pid:<number>",
                        {redactSensitiveText(wanted), base::join(listed, ", ")}));
  }
  return NewError(code::kAppNotFound,
                  base::goSprintf("application %q is not running; run 'tollvane computer list-apps'", {wanted}));
}

base::Result<Target> Service::resolveTarget(const base::Context& ctx, const std::string& selector,
                                            const std::optional<std::int64_t>& windowIndex,
                                            const std::optional<std::int64_t>& windowID) {
  if (base::Error e = validateTargetRequest(selector, windowIndex)) return e;
  auto app = resolveAppLocked(ctx, selector);
  if (!app.ok()) return app.error();
  auto windows = provider_->ListWindows(ctx, *app);
  if (!windows.ok()) return windows.error();
  const std::string appName = redactSensitiveText(app->Name);
  if (windows->empty()) {
    return NewError(code::kWindowNotFound, base::goSprintf("application %q has no accessible windows", {appName}));
  }
  const auto pick = [&](auto matches) -> const Window* {
    for (const Window& w : *windows) {
      if (matches(w)) return &w;
    }
    return nullptr;
  };
  const Window* chosen = nullptr;
  if (windowID) {
    chosen = pick([&](const Window& w) { return w.ID == *windowID; });
    if (!chosen) {
      return NewError(code::kWindowNotFound,
                      base::goSprintf("window id %d was not found for %q", {*windowID, appName}));
    }
  } else if (windowIndex) {
    chosen = pick([&](const Window& w) { return w.Index == *windowIndex; });
    if (!chosen) {
      return NewError(code::kWindowNotFound,
                      base::goSprintf("window index %d was not found for %q", {*windowIndex, appName}));
    }
  } else {
    chosen = pick([](const Window& w) { return w.Focused; });
    if (!chosen) chosen = &windows->front();
  }
  return Target{*app, *chosen};
}

base::Result<State> Service::getAppStateLocked(const base::Context& ctx, const StateRequest& req) {
  auto target = resolveTarget(ctx, req.App, req.WindowIndex, req.WindowID);
  if (!target.ok()) return target.error();
  auto observed = provider_->GetState(ctx, *target);
  if (!observed.ok()) return observed.error();
  State state = std::move(*observed);

  if (state.App.PID != target->App.PID || !cliprompt::equalFold(state.App.BundleID, target->App.BundleID)) {
    return NewError(code::kAppStale,
                    "the selected application identity changed during observation; run list-apps again");
  }
  if (state.Window.ID != target->Window.ID || state.Window.Fingerprint != target->Window.Fingerprint) {
    return NewError(code::kWindowStale,
                    "the selected window identity changed during observation; run list-windows again");
  }
  state.Snapshot.ElementCount = static_cast<std::int64_t>(state.Snapshot.Elements.size());

  SnapshotRecord record{
      req.SessionID, state.App.PID, state.App.BundleID, state.Window.ID, state.Window.Fingerprint, now_(), {}};
  record.Elements.reserve(state.Snapshot.Elements.size());
  for (const Element& e : state.Snapshot.Elements) record.Elements.push_back(cacheOf(e));
  if (base::Error e = store_->Save(ctx, record)) {
    return NewError(code::kInternalError, "save computer-use snapshot: " + e.message(), e);
  }

  if (!req.NoScreenshot) {
    auto png = provider_->Screenshot(ctx, *target);
    base::Result<ScreenshotAttachment> file =
        png.ok() ? writeScreenshotFile(*png, screenshotDir_, now_()) : base::Result<ScreenshotAttachment>(png.error());
    if (file.ok()) {
      state.Screenshot = *file;
    } else {
      state.ScreenshotError = codedError(file.error());
    }
  }
  return redactState(std::move(state));
}

base::Result<Service::Cached> Service::cachedElement(const base::Context& ctx, const std::string& sessionID,
                                                     std::int64_t index, const Target& target) {
  auto record = store_->Load(ctx, sessionID, target.App.PID, target.Window.ID);
  if (!record.ok()) {
    const base::Error& e = record.error();
    if (base::is(e, ErrSnapshotNotFound)) {
      return NewError(code::kElementStale, "no current element snapshot; run get-app-state again", e);
    }
    return NewError(code::kInternalError, "load computer-use snapshot: " + e.message(), e);
  }
  const auto now = now_();
  if (now - record->CreatedAt > kSnapshotLifetime || record->CreatedAt - now > kSnapshotClockSkew) {
    return NewError(code::kElementStale, "the element snapshot expired; run get-app-state again");
  }
  if (!cliprompt::equalFold(record->BundleID, target.App.BundleID)) {
    return NewError(code::kElementStale, "the cached application identity changed; run get-app-state again");
  }
  for (const CachedElement& e : record->Elements) {
    if (e.Index == index) return Cached{e, std::move(*record)};
  }
  return NewError(code::kElementNotFound,
                  base::goSprintf("element index %d is not in the latest snapshot; run get-app-state again", {index}));
}

base::Result<State> Service::Perform(const base::Context& ctx, const ActionRequest& req) {
  if (base::Error e = validateTargetRequest(req.App, req.WindowIndex)) return e;
  if (base::Error e = validateSessionID(req.SessionID)) return e;
  const bool typed = req.Kind == "type-text" || req.Kind == "paste-text";
  if (typed && req.Text.empty()) return invalidArgument(req.Kind + " requires non-empty text");
  if (typed || req.Kind == "set-value") {
    if (base::Error e = rejectSensitiveText(req.Text)) return e;
  }
  if (base::Error e = validateActionRequest(req)) return e;

  auto held = lock(ctx);
  if (!held.ok()) return held.error();
  auto target = resolveTarget(ctx, req.App, req.WindowIndex, req.WindowID);
  if (!target.ok()) return target.error();
  if (base::Error e = validateWindowCoordinates(target->Window, req)) return e;

  PerformRequest pr;
  pr.Target = *target;
  pr.Kind = req.Kind;
  pr.ExpectedWindowFingerprint = target->Window.Fingerprint;
  pr.X = req.X, pr.Y = req.Y, pr.FromX = req.FromX, pr.FromY = req.FromY, pr.ToX = req.ToX, pr.ToY = req.ToY;
  pr.Text = req.Text;
  pr.Key = req.Key;
  pr.Direction = req.Direction;
  pr.Amount = req.Amount;
  pr.SecondaryAction = req.SecondaryAction;
  pr.MouseButton = req.MouseButton;
  pr.ClickCount = req.ClickCount;
  pr.Modifiers = req.Modifiers;
  pr.RestoreWindow = req.RestoreWindow;

  if (req.ElementIndex) {
    auto cached = cachedElement(ctx, req.SessionID, *req.ElementIndex, *target);
    if (!cached.ok()) return cached.error();
    pr.ExpectedElement = cached->element;
    pr.ExpectedWindowFingerprint = cached->record.WindowFingerprint;
    if (req.Kind == "perform-secondary-action" && !base::contains(cached->element.Actions, req.SecondaryAction)) {
      return NewError(
          code::kActionNotSupported,
          base::goSprintf("element index %d did not advertise accessibility action %q; run get-app-state again",
                          {*req.ElementIndex, req.SecondaryAction}));
    }
  }
  const std::pair<const std::optional<std::int64_t>*, std::optional<CachedElement>*> ends[] = {
      {&req.FromElementIndex, &pr.ExpectedFromElement}, {&req.ToElementIndex, &pr.ExpectedToElement}};
  for (const auto& [index, expected] : ends) {
    if (!*index) continue;
    auto cached = cachedElement(ctx, req.SessionID, **index, *target);
    if (!cached.ok()) return cached.error();
    *expected = cached->element;
    pr.ExpectedWindowFingerprint = cached->record.WindowFingerprint;
  }

  // Whatever the provider does, the old element numbers of this window no
  // longer describe it.
  if (base::Error e = store_->Delete(ctx, req.SessionID, target->App.PID, target->Window.ID)) {
    return NewError(code::kInternalError, "invalidate computer-use snapshot before action: " + e.message(), e);
  }
  if (base::Error e = provider_->Perform(ctx, pr)) return e;

  StateRequest after;
  after.App = req.App;
  after.SessionID = req.SessionID;
  after.NoScreenshot = req.NoScreenshot;
  auto state = getAppStateLocked(ctx, after);
  if (state.ok()) return state;
  State partial;
  partial.App = target->App;
  partial.Window = target->Window;
  partial.RefreshError = codedError(state.error());
  return redactState(std::move(partial));
}

}  // namespace tollvane::computeruse
