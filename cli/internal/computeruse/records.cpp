#include "cli/internal/computeruse/records.h"

#include "base/gofmt.h"

namespace tollvane::computeruse {

using base::ojson;
using base::Record;

std::string snapshotKey(const std::string& sessionID, std::int64_t pid, std::int64_t windowID) {
  std::string key = std::to_string(pid) + "-" + std::to_string(windowID);
  return sessionID.empty() ? key : sessionID + "_" + key;
}

std::string SnapshotRecord::Key() const { return snapshotKey(SessionID, PID, WindowID); }

namespace {

template <class T>
ojson listJSON(const std::vector<T>& items) {
  ojson out = ojson::array();
  for (const auto& item : items) out.push_back(toJSON(item));
  return out;
}

ojson textsJSON(const std::vector<std::string>& texts) {
  ojson out = ojson::array();
  for (const auto& t : texts) out.push_back(t);
  return out;
}

ojson pathJSON(const std::vector<std::int64_t>& path) {
  ojson out = ojson::array();
  for (std::int64_t step : path) out.push_back(step);
  return out;
}

}  // namespace

ojson toJSON(const Capabilities& c) {
  const auto& a = c.AppsSupport;
  const auto& w = c.WindowsSupport;
  const auto& o = c.ObservationSupport;
  const auto& x = c.ActionsSupport;
  Record supports;
  supports.set("apps", Record().set("list", a.List).set("bundleIds", a.BundleIDs).set("pids", a.PIDs).json())
      .set("windows",
           Record().set("list", w.List).set("targetById", w.TargetByID).set("targetByIndex", w.TargetByIndex).json())
      .set("observation", Record()
                              .set("accessibilityTree", o.AccessibilityTree)
                              .set("screenshot", o.Screenshot)
                              .set("elementFrames", o.ElementFrames)
                              .json())
      .set("actions", Record()
                          .set("click", x.Click)
                          .set("setValue", x.SetValue)
                          .set("typeText", x.TypeText)
                          .set("pressKey", x.PressKey)
                          .set("hotkey", x.Hotkey)
                          .set("scroll", x.Scroll)
                          .set("drag", x.Drag)
                          .set("performAction", x.PerformAction)
                          .set("pasteText", x.PasteText)
                          .json());
  return Record()
      .set("provider", c.Provider)
      .set("providerVersion", c.ProviderVersion)
      .set("protocolVersion", c.ProtocolVersion)
      .set("platform", c.Platform)
      .set("supports", supports.json())
      .json();
}

ojson toJSON(const PermissionStatus& p) {
  return Record()
      .set("accessibility", p.Accessibility)
      .set("automation", p.Automation)
      .set("screenshot", p.Screenshot)
      .json();
}

ojson toJSON(const App& a) {
  return Record()
      .set("name", a.Name)
      .optional("bundleId", a.BundleID)
      .set("pid", a.PID)
      .set("frontmost", a.Frontmost)
      .set("windowCount", a.WindowCount)
      .json();
}

ojson toJSON(const Frame& f) {
  return Record().set("x", f.X).set("y", f.Y).set("width", f.Width).set("height", f.Height).json();
}

ojson toJSON(const Window& w) {
  return Record()
      .set("id", w.ID)
      .set("index", w.Index)
      .set("title", w.Title)
      .set("frame", toJSON(w.Frame))
      .set("focused", w.Focused)
      .json();
}

ojson toJSON(const Element& e) {
  return Record()
      .set("index", e.Index)
      .set("role", e.Role)
      .optional("title", e.Title)
      .optional("description", e.Description)
      .optional("value", e.Value)
      .set("frame", toJSON(e.Frame))
      .optional("actions", textsJSON(e.Actions))
      .json();
}

ojson toJSON(const Snapshot& s) {
  return Record()
      .set("treeText", s.TreeText)
      .set("elementCount", s.ElementCount)
      .optional("walked", s.Walked)
      .optional("truncated", s.Truncated)
      .optional("elements", listJSON(s.Elements))
      .json();
}

ojson toJSON(const ScreenshotAttachment& s) {
  return Record().set("path", s.Path).set("format", s.Format).set("width", s.Width).set("height", s.Height).json();
}

ojson toJSON(const Error& e) { return Record().set("code", e.Code).set("message", e.Message).json(); }

ojson toJSON(const State& s) {
  Record r;
  r.set("app", toJSON(s.App)).set("window", toJSON(s.Window)).set("snapshot", toJSON(s.Snapshot));
  if (s.RefreshError) r.set("refreshError", toJSON(*s.RefreshError));
  if (s.Screenshot) r.set("screenshot", toJSON(*s.Screenshot));
  if (s.ScreenshotError) r.set("screenshotError", toJSON(*s.ScreenshotError));
  return r.json();
}

ojson toJSON(const CachedElement& e) {
  return Record()
      .set("index", e.Index)
      .set("path", pathJSON(e.Path))
      .set("role", e.Role)
      .set("frame", toJSON(e.Frame))
      .set("fingerprint", e.Fingerprint)
      .optional("actions", textsJSON(e.Actions))
      .json();
}

ojson toJSON(const SnapshotRecord& r) {
  return Record()
      .optional("sessionId", r.SessionID)
      .set("pid", r.PID)
      .set("bundleId", r.BundleID)
      .set("windowId", r.WindowID)
      .set("windowFingerprint", r.WindowFingerprint)
      .set("createdAt", base::formatRFC3339Nano(r.CreatedAt))
      .set("elements", listJSON(r.Elements))
      .json();
}

ojson toJSON(const std::vector<App>& apps) { return listJSON(apps); }
ojson toJSON(const std::vector<Window>& windows) { return listJSON(windows); }

}  // namespace tollvane::computeruse
