/*
 * Turns the records into JSON and builds the key that names a snapshot. Most toJSON overloads pass
 * encode a list of JSON keys paired with member pointers. For each pair encode calls valueJSON,
 * which goes back to toJSON for a nested record, so a State unfolds level by level. A member
 * without a pair does not appear in the output, so a new member needs a pair here to be printed.
 */
#include "cli/internal/computeruse/records.h"

#include <optional>
#include <string_view>
#include <type_traits>

#include "base/gofmt.h"

namespace tollvane::computeruse {

using base::ojson;
using base::Record;

// Session "s1", process 42 and window 7 give "s1_42-7"; with an empty session the underscore goes
// too, leaving "42-7".
std::string snapshotKey(const std::string& sessionID, std::int64_t pid, std::int64_t windowID) {
  std::string key = std::to_string(pid) + "-" + std::to_string(windowID);
  return sessionID.empty() ? key : sessionID + "_" + key;
}

std::string SnapshotRecord::Key() const { return snapshotKey(SessionID, PID, WindowID); }

namespace {

// One member of a record's JSON form: its key, the member, and whether it is
// left out when empty.
template <class T, class M>
struct Field {
  // A view, not a copy: the key text must outlive the Field, which the string literals passed here
  // do.
  std::string_view key;
  M T::*member;
  bool omitWhenEmpty = false;
};
template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
  return {key, member, false};
}
template <class T, class M>
constexpr Field<T, M> omitEmpty(std::string_view key, M T::*member) {
  return {key, member, true};
}

// Declared ahead because listJSON and valueJSON call each other. For elements such as integers or
// strings, argument-dependent lookup would not find a later declaration in this namespace.
template <class V>
ojson valueJSON(const V& v);

template <class T>
ojson listJSON(const std::vector<T>& items) {
  // Starts as an array, so an empty list becomes [] and not null.
  ojson out = ojson::array();
  for (const auto& item : items) out.push_back(valueJSON(item));
  return out;
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A member's JSON value: a record in its own JSON form, a list element by
// element, an absent optional as null (so an omitEmpty member is left out),
// a time in RFC 3339 with nanoseconds, anything else as it is.
template <class V>
ojson valueJSON(const V& v) {
  // Tested first, so a type with its own toJSON overload uses it, whatever else it looks like. A
  // new record type works as a member or list element once it has an overload.
  if constexpr (requires { toJSON(v); }) {
    return toJSON(v);
  } else if constexpr (IsOptional<V>::value) {
    return v ? valueJSON(*v) : ojson();
  } else if constexpr (requires {
                         v.begin();
                         typename V::value_type;
                       } &&
                       !std::is_same_v<V, std::string>) {
    // std::string also has begin() and value_type, so the condition above excludes it; otherwise a
    // title would be written character by character.
    return listJSON(v);
  } else if constexpr (std::is_same_v<V, std::chrono::system_clock::time_point>) {
    return base::formatRFC3339Nano(v);
  } else {
    return ojson(v);
  }
}

// The record's members in the given order.
template <class T, class... M>
ojson encode(const T& v, const Field<T, M>&... fields) {
  Record r;
  // The fold below runs this from left to right, so the order of the arguments decides the order
  // of the keys.
  const auto put = [&](const auto& f) {
    // Emptiness is judged on the converted JSON value, not on the C++ member.
    if (f.omitWhenEmpty) r.optional(f.key, valueJSON(v.*f.member));
    else r.set(f.key, valueJSON(v.*f.member));
  };
  (put(fields), ...);
  return r.json();
}

}  // namespace

ojson toJSON(const Capabilities& c) {
  using C = Capabilities;
  // No single member corresponds to "supports", so encode cannot produce it from a pair; the four
  // groups are gathered into one object here and attached below.
  const ojson supports =
      Record()
          .set("apps", encode(c.AppsSupport, field("list", &C::Apps::List), field("bundleIds", &C::Apps::BundleIDs),
                              field("pids", &C::Apps::PIDs)))
          .set("windows",
               encode(c.WindowsSupport, field("list", &C::Windows::List), field("targetById", &C::Windows::TargetByID),
                      field("targetByIndex", &C::Windows::TargetByIndex)))
          .set("observation",
               encode(c.ObservationSupport, field("accessibilityTree", &C::Observation::AccessibilityTree),
                      field("screenshot", &C::Observation::Screenshot),
                      field("elementFrames", &C::Observation::ElementFrames)))
          .set("actions",
               encode(c.ActionsSupport, field("click", &C::Actions::Click), field("setValue", &C::Actions::SetValue),
                      field("typeText", &C::Actions::TypeText), field("pressKey", &C::Actions::PressKey),
                      field("hotkey", &C::Actions::Hotkey), field("scroll", &C::Actions::Scroll),
                      field("drag", &C::Actions::Drag), field("performAction", &C::Actions::PerformAction),
                      field("pasteText", &C::Actions::PasteText)))
          .json();
  return Record()
      .set("provider", c.Provider)
      .set("providerVersion", c.ProviderVersion)
      .set("protocolVersion", c.ProtocolVersion)
      .set("platform", c.Platform)
      .set("supports", supports)
      .json();
}

ojson toJSON(const PermissionStatus& p) {
  using P = PermissionStatus;
  return encode(p, field("accessibility", &P::Accessibility), field("automation", &P::Automation),
                field("screenshot", &P::Screenshot));
}

ojson toJSON(const App& a) {
  return encode(a, field("name", &App::Name), omitEmpty("bundleId", &App::BundleID), field("pid", &App::PID),
                field("frontmost", &App::Frontmost), field("windowCount", &App::WindowCount));
}

ojson toJSON(const Frame& f) {
  return encode(f, field("x", &Frame::X), field("y", &Frame::Y), field("width", &Frame::Width),
                field("height", &Frame::Height));
}

ojson toJSON(const Window& w) {
  return encode(w, field("id", &Window::ID), field("index", &Window::Index), field("title", &Window::Title),
                field("frame", &Window::Frame), field("focused", &Window::Focused));
}

ojson toJSON(const Element& e) {
  using E = Element;
  return encode(e, field("index", &E::Index), field("role", &E::Role), omitEmpty("title", &E::Title),
                omitEmpty("description", &E::Description), omitEmpty("value", &E::Value), field("frame", &E::Frame),
                omitEmpty("actions", &E::Actions));
}

ojson toJSON(const Snapshot& s) {
  using S = Snapshot;
  return encode(s, field("treeText", &S::TreeText), field("elementCount", &S::ElementCount),
                omitEmpty("walked", &S::Walked), omitEmpty("truncated", &S::Truncated),
                omitEmpty("elements", &S::Elements));
}

ojson toJSON(const ScreenshotAttachment& s) {
  using S = ScreenshotAttachment;
  return encode(s, field("path", &S::Path), field("format", &S::Format), field("width", &S::Width),
                field("height", &S::Height));
}

ojson toJSON(const Error& e) { return encode(e, field("code", &Error::Code), field("message", &Error::Message)); }

ojson toJSON(const State& s) {
  using S = State;
  // App, window and snapshot are written even when refreshError is set. If the screenshot failed,
  // with ScreenshotError set and Screenshot absent, the output has a "screenshotError" object and
  // no "screenshot" key.
  return encode(s, field("app", &S::App), field("window", &S::Window), field("snapshot", &S::Snapshot),
                omitEmpty("refreshError", &S::RefreshError), omitEmpty("screenshot", &S::Screenshot),
                omitEmpty("screenshotError", &S::ScreenshotError));
}

ojson toJSON(const CachedElement& e) {
  using E = CachedElement;
  // Unlike Element's form, this one writes the path and the fingerprint.
  return encode(e, field("index", &E::Index), field("path", &E::Path), field("role", &E::Role),
                field("frame", &E::Frame), field("fingerprint", &E::Fingerprint), omitEmpty("actions", &E::Actions));
}

ojson toJSON(const SnapshotRecord& r) {
  using R = SnapshotRecord;
  // The bundle identifier is written even when empty, whereas App's form leaves it out.
  return encode(r, omitEmpty("sessionId", &R::SessionID), field("pid", &R::PID), field("bundleId", &R::BundleID),
                field("windowId", &R::WindowID), field("windowFingerprint", &R::WindowFingerprint),
                field("createdAt", &R::CreatedAt), field("elements", &R::Elements));
}

// Calls listJSON directly: valueJSON would pick this very overload for the vector and recurse
// without end.
ojson toJSON(const std::vector<App>& apps) { return listJSON(apps); }
ojson toJSON(const std::vector<Window>& windows) { return listJSON(windows); }

}  // namespace tollvane::computeruse
