// Computer-use safety: blocked applications, refused and redacted
// credentials, terminal controls stripped from observed text, screenshot
// files with their owner-only folder and hourly sweep, and the unsupported
// provider and store of this build.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/context.h"
#include "cli/internal/computeruse/errors.h"
#include "cli/internal/computeruse/safety.h"
#include "cli/internal/computeruse/screenshots.h"
#include "cli/internal/computeruse/unsupported.h"
#include "computer_fixture.h"
#include "tests/support/temp_dir.h"

namespace tollvane::computeruse {
namespace {

namespace fs = std::filesystem;

const std::string kAnthropic = "sk-ant-" + std::string(24, 'a');
const std::string kAnthropic2 = "sk-ant-" + std::string(24, 'b');

TEST(ComputerSafety, BlockedApplications) {
  const base::Error e = blockedAppError(App{"Terminal", "com.apple.Terminal", 5, false, 1});
  EXPECT_EQ(ErrorCode(e), "app_blocked");
  EXPECT_EQ(e.message(),
            "application \"Terminal\" (com.apple.Terminal) is blocked: terminal applications are blocked because they "
            "bypass shell execution controls");
  EXPECT_EQ(blockedAppError(App{"1Password", "com.1password.1password", 6, false, 1}).message(),
            "application \"1Password\" (com.1password.1password) is blocked: password managers are blocked");
  EXPECT_EQ(blockedAppError(App{"Settings", "COM.APPLE.SYSTEMPREFERENCES", 7, false, 1}).message(),
            "application \"Settings\" (COM.APPLE.SYSTEMPREFERENCES) is blocked: System Settings is blocked because it "
            "owns privacy permissions");
  EXPECT_EQ(ErrorCode(blockedAppError(App{"Tollvane Connect", "ai.tollvane.connect", 8, false, 1})), "app_blocked");
  // No bundle identifier, or one not on the table: allowed.
  EXPECT_FALSE(blockedAppError(App{"Terminal", "", 5, false, 1}));
  EXPECT_FALSE(blockedAppError(App{"Notes", "com.apple.Notes", 5, false, 1}));
  // The name shown is redacted and cleaned.
  EXPECT_EQ(blockedAppError(App{"T\x1b[31m " + kAWS, "org.alacritty", 5, false, 1}).message(),
            "application \"T [REDACTED:aws_access_key]\" (org.alacritty) is blocked: terminal applications are blocked "
            "because they bypass shell execution controls");
}

TEST(ComputerSafety, SensitiveTextNamesEachDetectorOnceInOrder) {
  EXPECT_FALSE(rejectSensitiveText("hello world"));
  const base::Error e = rejectSensitiveText("a " + kAnthropic + " b " + kAWS + " c " + kAnthropic2);
  EXPECT_EQ(ErrorCode(e), "sensitive_text");
  EXPECT_EQ(e.message(),
            "refusing to send detected credential text through computer use (anthropic_key, aws_access_key)");
  EXPECT_FALSE(e.cause());
}

TEST(ComputerSafety, ObservedTextLosesControlsButKeepsLineFeeds) {
  EXPECT_EQ(sanitizeObservedText("\x1b[31mred\x1b[0m\rnext"), "red next");
  EXPECT_EQ(sanitizeObservedText("one\ntwo\r\nthree\x07"), "one\ntwo \nthree");
  EXPECT_EQ(redactSensitiveText("line\x1b]0;title\x07 one\nkey=" + kAWS + ";"),
            "line one\nkey=[REDACTED:aws_access_key];");
  EXPECT_EQ(redactSensitiveText(""), "");
}

TEST(ComputerSafety, RedactStateTouchesOnlyObservedTexts) {
  State s;
  s.App = {"App " + kAWS, "com.x." + kAWS, 3, true, 1};
  s.Window.Title = "Title\x1b[1m";
  s.Snapshot.TreeText = "tree " + kAnthropic;
  Element e;
  e.Role = "AXRole " + kAWS;
  e.Title = kAWS;
  e.Description = "d\x1b[2J";
  e.Value = "v=" + kAWS + "!";
  e.Actions = {"AX " + kAWS};
  s.Snapshot.Elements = {e};
  s.RefreshError = Error{"x", "m " + kAWS};
  s.ScreenshotError = Error{"y", "n " + kAWS};
  s.Screenshot = ScreenshotAttachment{"/tmp/" + kAWS + ".png", "png", 1, 1};
  const State r = redactState(s);
  const std::string masked = "[REDACTED:aws_access_key]";
  EXPECT_EQ(r.App.Name, "App " + masked);
  EXPECT_EQ(r.App.BundleID, "com.x." + masked);
  EXPECT_EQ(r.Window.Title, "Title");
  EXPECT_EQ(r.Snapshot.TreeText, "tree [REDACTED:anthropic_key]");
  EXPECT_EQ(r.Snapshot.Elements[0].Title, masked);
  EXPECT_EQ(r.Snapshot.Elements[0].Description, "d");
  EXPECT_EQ(r.Snapshot.Elements[0].Value, "v=" + masked + "!");
  EXPECT_EQ(r.Snapshot.Elements[0].Role, e.Role);
  EXPECT_EQ(r.Snapshot.Elements[0].Actions, e.Actions);
  EXPECT_EQ(r.RefreshError->Message, "m " + masked);
  EXPECT_EQ(r.ScreenshotError->Message, "n " + masked);
  EXPECT_EQ(r.Screenshot->Path, s.Screenshot->Path);
}

TEST(ComputerSafety, CodedErrorKeepsCodeAndRedactsMessage) {
  const Error coded = codedError(base::wrap(NewError(code::kWindowStale, "w " + kAWS), "outer"));
  EXPECT_EQ(coded.Code, "window_stale");
  EXPECT_EQ(coded.Message, "w [REDACTED:aws_access_key]");
  const Error plain = codedError(base::Error::New("disk \x1b[1mfull " + kAWS));
  EXPECT_EQ(plain.Code, "internal_error");
  EXPECT_EQ(plain.Message, "disk full [REDACTED:aws_access_key]");
}

class ScreenshotFiles : public ::testing::Test {
 protected:
  testsupport::TempDir tmp;
  fs::path dir = tmp / "shots";
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();

  void touch(const fs::path& p, std::chrono::system_clock::time_point modified) {
    std::ofstream(p) << "x";
    fs::last_write_time(p, std::chrono::file_clock::from_sys(modified));
  }
};

TEST_F(ScreenshotFiles, WritesAnOwnerOnlyFileInAnOwnerOnlyFolder) {
  auto shot = writeScreenshotFile(pngOf(640, 480), dir, now);
  ASSERT_TRUE(shot.ok()) << shot.error().message();
  EXPECT_EQ(shot->Format, "png");
  EXPECT_EQ(shot->Width, 640);
  EXPECT_EQ(shot->Height, 480);
  EXPECT_EQ(fs::path(shot->Path).parent_path(), dir);
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(shot->Path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream in(shot->Path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), pngOf(640, 480));
  auto second = writeScreenshotFile(pngOf(1, 1), dir, now);
  ASSERT_TRUE(second.ok());
  EXPECT_NE(second->Path, shot->Path);
}

TEST_F(ScreenshotFiles, NonPNGFailsBeforeAnyFolderIsMade) {
  for (const std::string& bad :
       {std::string("GIF89a........................"), std::string("\x89PNG\r\n\x1a\n", 8), pngOf(0, 10)}) {
    auto shot = writeScreenshotFile(bad, dir, now);
    EXPECT_FALSE(shot.ok());
    EXPECT_FALSE(fs::exists(dir));
  }
  EXPECT_EQ(readPNGSize("not a png").error().message(), "png: invalid format: not a PNG file");
}

TEST_F(ScreenshotFiles, RefusesALinkedOrLooseFolder) {
  fs::create_directories(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", dir);
  auto shot = writeScreenshotFile(pngOf(1, 1), dir, now);
  ASSERT_FALSE(shot.ok());
  EXPECT_NE(shot.error().message().find("is a link, not a folder"), std::string::npos) << shot.error().message();
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
  fs::remove(dir);
  // A folder of ours that others could read is made owner-only again.
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::all);
  ASSERT_TRUE(writeScreenshotFile(pngOf(1, 1), dir, now).ok());
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ScreenshotFiles, SweepRemovesOurFilesAnHourOldOrMore) {
  fs::create_directories(dir);
  touch(dir / "111.png", now - std::chrono::hours(1));
  touch(dir / "222.png", now - std::chrono::hours(1) + std::chrono::microseconds(1));
  touch(dir / "333.png", now - std::chrono::hours(5));
  touch(dir / "notes.txt", now - std::chrono::hours(5));  // not a name we write
  touch(dir / "x1.png", now - std::chrono::hours(5));     // not a name we write
  touch(tmp / "target.png", now - std::chrono::hours(5));
  fs::create_symlink(tmp / "target.png", dir / "444.png");  // a link, never ours
  fs::last_write_time(tmp / "target.png", std::chrono::file_clock::from_sys(now - std::chrono::hours(5)));
  sweepExpiredScreenshots(dir, now);
  EXPECT_FALSE(fs::exists(dir / "111.png"));
  EXPECT_TRUE(fs::exists(dir / "222.png"));
  EXPECT_FALSE(fs::exists(dir / "333.png"));
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
  EXPECT_TRUE(fs::exists(dir / "x1.png"));
  EXPECT_TRUE(fs::is_symlink(dir / "444.png"));
  EXPECT_TRUE(fs::exists(tmp / "target.png"));
  // A folder that cannot be read ends the sweep quietly.
  sweepExpiredScreenshots(tmp / "missing", now);
}

TEST_F(ScreenshotFiles, WritingSweepsFirst) {
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  touch(dir / "1.png", now - std::chrono::hours(2));
  ASSERT_TRUE(writeScreenshotFile(pngOf(2, 2), dir, now).ok());
  EXPECT_FALSE(fs::exists(dir / "1.png"));
}

TEST(ComputerUnsupported, CapabilitiesAnswerEverythingElseRefuses) {
  auto p = unsupportedProvider();
  const base::Context ctx;
  auto caps = p->Capabilities(ctx);
  ASSERT_TRUE(caps.ok());
  EXPECT_EQ(caps->Provider, "unsupported");
  EXPECT_EQ(caps->ProviderVersion, "1.0.0");
  EXPECT_EQ(caps->ProtocolVersion, 1);
  EXPECT_EQ(caps->Platform, "windows");
  EXPECT_EQ(base::goMarshal(toJSON(*caps)).find("true"), std::string::npos);
  const std::string msg = "computer use is currently supported on macOS; this build is running on windows";
  const std::vector<base::Error> errors = {p->Permissions(ctx).error(),        p->ListApps(ctx).error(),
                                           p->ListWindows(ctx, App{}).error(), p->GetState(ctx, Target{}).error(),
                                           p->Perform(ctx, PerformRequest{}),  p->Screenshot(ctx, Target{}).error()};
  for (const base::Error& e : errors) {
    EXPECT_EQ(ErrorCode(e), "unsupported_platform");
    EXPECT_EQ(e.message(), msg);
    EXPECT_FALSE(e.cause());
  }
  auto store = unsupportedSnapshotStore();
  EXPECT_EQ(ErrorCode(store->Save(ctx, SnapshotRecord{})), "unsupported_platform");
  EXPECT_EQ(ErrorCode(store->Load(ctx, "", 1, 1).error()), "unsupported_platform");
  EXPECT_EQ(ErrorCode(store->Delete(ctx, "", 1, 1)), "unsupported_platform");
  EXPECT_EQ(std::dynamic_pointer_cast<OperationLocker>(store), nullptr);
}

}  // namespace
}  // namespace tollvane::computeruse
