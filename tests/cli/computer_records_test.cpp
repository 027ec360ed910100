// Computer-use records and coded errors: storage keys, the JSON forms (keys
// left out when empty, identities never shown) and the error codes.
#include <gtest/gtest.h>

#include "base/context.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "cli/internal/computeruse/errors.h"
#include "cli/internal/computeruse/records.h"

namespace tollvane::computeruse {
namespace {

std::string marshal(const base::ojson& j) { return base::goMarshal(j); }

TEST(ComputerRecords, SnapshotKeyWithAndWithoutSession) {
  SnapshotRecord r;
  r.PID = 41;
  r.WindowID = 7;
  EXPECT_EQ(r.Key(), "41-7");
  r.SessionID = "s.1";
  EXPECT_EQ(r.Key(), "s.1_41-7");
}

TEST(ComputerRecords, AppLeavesOutAnEmptyBundleIdentifier) {
  App a{"Notes", "", 12, true, 2};
  EXPECT_EQ(marshal(toJSON(a)), R"({"name":"Notes","pid":12,"frontmost":true,"windowCount":2})");
  a.BundleID = "com.apple.Notes";
  EXPECT_EQ(marshal(toJSON(a)),
            R"({"name":"Notes","bundleId":"com.apple.Notes","pid":12,"frontmost":true,"windowCount":2})");
}

TEST(ComputerRecords, SnapshotRecordAlwaysWritesBundleIdentifierAndElements) {
  SnapshotRecord r;
  r.PID = 41;
  r.WindowID = 7;
  r.WindowFingerprint = "fp";
  r.CreatedAt =
      std::chrono::system_clock::time_point(std::chrono::seconds(1765700000) + std::chrono::milliseconds(250));
  const std::string created = base::formatRFC3339Nano(r.CreatedAt);
  EXPECT_NE(created.find(":20.25"), std::string::npos) << created;  // trailing zeros dropped
  EXPECT_EQ(marshal(toJSON(r)), R"({"pid":41,"bundleId":"","windowId":7,"windowFingerprint":"fp","createdAt":")" +
                                    created + R"(","elements":[]})");
  r.SessionID = "s";
  r.Elements.push_back(CachedElement{3, {0, 2}, "AXButton", {1, 2, 3, 4}, "e3", {}});
  EXPECT_EQ(
      marshal(toJSON(r)),
      R"({"sessionId":"s","pid":41,"bundleId":"","windowId":7,"windowFingerprint":"fp","createdAt":")" + created +
          R"(","elements":[{"index":3,"path":[0,2],"role":"AXButton","frame":{"x":1,"y":2,"width":3,"height":4},"fingerprint":"e3"}]})");
}

TEST(ComputerRecords, WindowAndElementNeverShowFingerprintOrPath) {
  Window w{9, 0, "Doc <1>", {0, 0, 800.5, 600}, true, "secret-fp"};
  EXPECT_EQ(
      marshal(toJSON(w)),
      R"({"id":9,"index":0,"title":"Doc \u003c1\u003e","frame":{"x":0,"y":0,"width":800.5,"height":600},"focused":true})");
  Element e;
  e.Index = 1;
  e.Path = {0, 1};
  e.Role = "AXTextField";
  e.Value = "hi";
  e.Actions = {"AXPress"};
  e.Fingerprint = "efp";
  EXPECT_EQ(
      marshal(toJSON(e)),
      R"({"index":1,"role":"AXTextField","value":"hi","frame":{"x":0,"y":0,"width":0,"height":0},"actions":["AXPress"]})");
}

TEST(ComputerRecords, StateLeavesOutAbsentErrorsAndScreenshot) {
  State s;
  s.App = {"A", "", 1, false, 0};
  s.Snapshot.TreeText = "tree";
  EXPECT_EQ(
      marshal(toJSON(s)),
      R"({"app":{"name":"A","pid":1,"frontmost":false,"windowCount":0},"window":{"id":0,"index":0,"title":"","frame":{"x":0,"y":0,"width":0,"height":0},"focused":false},"snapshot":{"treeText":"tree","elementCount":0}})");
  s.RefreshError = Error{"app_stale", "m1"};
  s.Screenshot = ScreenshotAttachment{"/t/1.png", "png", 10, 20};
  s.ScreenshotError = Error{"internal_error", "m2"};
  const std::string j = marshal(toJSON(s));
  EXPECT_NE(
      j.find(
          R"("refreshError":{"code":"app_stale","message":"m1"},"screenshot":{"path":"/t/1.png","format":"png","width":10,"height":20},"screenshotError":{"code":"internal_error","message":"m2"}})"),
      std::string::npos)
      << j;
}

TEST(ComputerRecords, CapabilitiesKeysInOrder) {
  Capabilities c;
  c.Provider = "p";
  c.ProviderVersion = "1";
  c.ProtocolVersion = 2;
  c.Platform = "x";
  c.ActionsSupport.PasteText = true;
  EXPECT_EQ(marshal(toJSON(c)),
            R"({"provider":"p","providerVersion":"1","protocolVersion":2,"platform":"x","supports":{)"
            R"("apps":{"list":false,"bundleIds":false,"pids":false},)"
            R"("windows":{"list":false,"targetById":false,"targetByIndex":false},)"
            R"("observation":{"accessibilityTree":false,"screenshot":false,"elementFrames":false},)"
            R"("actions":{"click":false,"setValue":false,"typeText":false,"pressKey":false,"hotkey":false,)"
            R"("scroll":false,"drag":false,"performAction":false,"pasteText":true}}})");
}

TEST(ComputerErrors, CodesAlongTheChain) {
  EXPECT_EQ(ErrorCode(base::Error()), "");
  EXPECT_EQ(ErrorCode(base::Error::New("boom")), "internal_error");
  const base::Error stale = NewError(code::kWindowStale, "the window changed");
  EXPECT_EQ(ErrorCode(base::wrap(stale, "observe")), "window_stale");
  // The text is the message alone, never the code.
  EXPECT_EQ(stale.message(), "the window changed");
  const base::Error withCause = NewError(code::kActionTimeout, "late", base::Error(base::ErrDeadlineExceeded));
  EXPECT_EQ(withCause.message(), "late");
  EXPECT_TRUE(base::is(withCause, base::ErrDeadlineExceeded));
  EXPECT_EQ(marshal(toJSON(*findError(withCause))), R"({"code":"action_timeout","message":"late"})");
}

}  // namespace
}  // namespace tollvane::computeruse
