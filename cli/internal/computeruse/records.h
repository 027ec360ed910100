// The vocabulary of computer use: the records that pass between the
// `computer` command, the service, a platform provider and a snapshot store,
// with the JSON forms the command prints (camelCase keys).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace tollvane::computeruse {

struct Capabilities {
  std::string Provider;
  std::string ProviderVersion;
  std::int64_t ProtocolVersion = 0;
  std::string Platform;
  struct Apps {
    bool List = false, BundleIDs = false, PIDs = false;
  } AppsSupport;
  struct Windows {
    bool List = false, TargetByID = false, TargetByIndex = false;
  } WindowsSupport;
  struct Observation {
    bool AccessibilityTree = false, Screenshot = false, ElementFrames = false;
  } ObservationSupport;
  struct Actions {
    bool Click = false, SetValue = false, TypeText = false, PressKey = false, Hotkey = false, Scroll = false,
         Drag = false, PerformAction = false, PasteText = false;
  } ActionsSupport;
};

// A permission's state; its values are the provider's own words.
using PermissionState = std::string;

struct PermissionStatus {
  PermissionState Accessibility;
  PermissionState Automation;
  PermissionState Screenshot;  // the screen-recording permission
};

struct App {
  std::string Name;
  std::string BundleID;  // empty when the application has none
  std::int64_t PID = 0;
  bool Frontmost = false;
  std::int64_t WindowCount = 0;
};

struct Frame {
  double X = 0, Y = 0, Width = 0, Height = 0;
};

struct Window {
  std::int64_t ID = 0;
  std::int64_t Index = 0;
  std::string Title;
  computeruse::Frame Frame;
  bool Focused = false;
  std::string Fingerprint;  // identity of the window; never serialised
};

// The application and window an operation works on.
struct Target {
  computeruse::App App;
  computeruse::Window Window;
};

struct Element {
  std::int64_t Index = 0;
  std::vector<std::int64_t> Path;  // route from the window's root; not serialised
  std::string Role;
  std::string Title;
  std::string Description;
  std::string Value;
  computeruse::Frame Frame;
  std::vector<std::string> Actions;
  std::string Fingerprint;  // not serialised
};

struct Snapshot {
  std::string TreeText;
  std::int64_t ElementCount = 0;
  std::int64_t Walked = 0;
  bool Truncated = false;
  std::vector<Element> Elements;
};

struct ScreenshotAttachment {
  std::string Path;
  std::string Format = "png";
  std::int64_t Width = 0;
  std::int64_t Height = 0;
};

// The coded error's record: what an envelope and a state carry of it.
struct Error {
  std::string Code;
  std::string Message;
};

struct State {
  computeruse::App App;
  computeruse::Window Window;
  computeruse::Snapshot Snapshot;
  std::optional<Error> RefreshError;
  std::optional<ScreenshotAttachment> Screenshot;
  std::optional<Error> ScreenshotError;
};

// What a snapshot keeps of an element (no title, description or value).
struct CachedElement {
  std::int64_t Index = 0;
  std::vector<std::int64_t> Path;
  std::string Role;
  computeruse::Frame Frame;
  std::string Fingerprint;
  std::vector<std::string> Actions;
};

// The saved elements of one observation.
struct SnapshotRecord {
  std::string SessionID;
  std::int64_t PID = 0;
  std::string BundleID;
  std::int64_t WindowID = 0;
  std::string WindowFingerprint;
  std::chrono::system_clock::time_point CreatedAt;
  std::vector<CachedElement> Elements;

  std::string Key() const;
};

// "%s_%d-%d" with a session, "%d-%d" without.
std::string snapshotKey(const std::string& sessionID, std::int64_t pid, std::int64_t windowID);

struct StateRequest {
  std::string App;  // a name, a bundle identifier, or "pid:<n>"
  std::optional<std::int64_t> WindowIndex;
  std::optional<std::int64_t> WindowID;
  std::string SessionID;
  bool NoScreenshot = false;
};

// "click", "set-value", "type-text", "paste-text", "press-key", "hotkey",
// "scroll", "drag" or "perform-secondary-action".
using ActionKind = std::string;

struct ActionRequest {
  std::string App;
  std::optional<std::int64_t> WindowIndex;
  std::optional<std::int64_t> WindowID;
  ActionKind Kind;
  std::optional<std::int64_t> ElementIndex, FromElementIndex, ToElementIndex;
  std::optional<std::int64_t> X, Y, FromX, FromY, ToX, ToY;
  std::string Text;
  std::string Key;
  std::string Direction;
  std::int64_t Amount = 0;
  std::string SecondaryAction;
  std::string MouseButton;
  std::optional<std::int64_t> ClickCount;
  std::string Modifiers;
  bool RestoreWindow = false;
  std::string SessionID;
  bool NoScreenshot = false;
};

// What the provider receives for an action.
struct PerformRequest {
  computeruse::Target Target;
  ActionKind Kind;
  std::string ExpectedWindowFingerprint;
  std::optional<CachedElement> ExpectedElement, ExpectedFromElement, ExpectedToElement;
  std::optional<std::int64_t> X, Y, FromX, FromY, ToX, ToY;
  std::string Text, Key, Direction;
  std::int64_t Amount = 0;
  std::string SecondaryAction, MouseButton;
  std::optional<std::int64_t> ClickCount;
  std::string Modifiers;
  bool RestoreWindow = false;
};

// JSON forms, keys in field order; keys marked optional are left out when empty.
base::ojson toJSON(const Capabilities& c);
base::ojson toJSON(const PermissionStatus& p);
base::ojson toJSON(const App& a);
base::ojson toJSON(const Frame& f);
base::ojson toJSON(const Window& w);
base::ojson toJSON(const Element& e);
base::ojson toJSON(const Snapshot& s);
base::ojson toJSON(const ScreenshotAttachment& s);
base::ojson toJSON(const Error& e);
base::ojson toJSON(const State& s);
base::ojson toJSON(const CachedElement& e);
base::ojson toJSON(const SnapshotRecord& r);
base::ojson toJSON(const std::vector<App>& apps);
base::ojson toJSON(const std::vector<Window>& windows);

}  // namespace tollvane::computeruse
