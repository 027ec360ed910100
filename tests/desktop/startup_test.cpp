/*
 * Checks how the program starts: an update is mended, the context is built, and the app runs with
 * it, its result becoming the exit status. Failures in the build or the run must give one line on
 * the error stream and a fixed status. The set-up after an update is tested apart from that,
 * through the program arguments and a notice that can be read once. The last test builds the
 * context from the embedded assets and checks its values, down to the structure of the updater's
 * public key.
 */
#include "desktop/src/shell/startup.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/crypto.h"
#include "desktop/src/shell_core/embedded_assets.h"
#include "desktop/src/update/relaunch.h"
#include "tests/desktop/fakes.h"

namespace tollvane::desktop {
namespace {

AppContext realContext() { return build_context(AssetStore(&tollvane_connect_assets())); }

void noMend() {}

TEST(Startup, TheContextIsBuiltOnItsOwnThreadWithALargeStackThenTheAppRuns) {
  std::ostringstream err;
  bool ran = false;
  int status = run_startup(
      noMend,
      [] {
        // Uses more stack than a default thread of some systems gives.
        volatile char big[4 * 1024 * 1024];
        // Writing both ends touches the far side of the 4 MiB array, and volatile keeps the
        // compiler from dropping it. On too small a stack the test would crash here.
        big[0] = 1;
        big[sizeof big - 1] = big[0];
        return realContext();
      },
      [&](AppContext& c) -> base::Result<int> {
        // Set only if the context that arrives is the built one with its single window, so an
        // empty context would fail the test too.
        ran = c.windows.size() == 1;
        return 7;
      },
      err);
  EXPECT_TRUE(ran);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(err.str(), "");
}

TEST(Startup, FailuresEndWithStatus101AndOneLine) {
  std::ostringstream e1;
  bool ran = false;
  auto app = [&](AppContext&) -> base::Result<int> {
    ran = true;
    return 0;
  };
  // An exception that escaped the builder's own thread would terminate the process, so it has to
  // be caught there and turned into the status and the line. The app must not run without a
  // context.
  EXPECT_EQ(run_startup(
                noMend, []() -> AppContext { throw std::runtime_error("bad version"); }, app, e1),
            101);
  EXPECT_FALSE(ran);
  EXPECT_EQ(e1.str(), "failed to create the generated configuration: bad version\n");

  // The second way to fail is an error returned by the app, not an exception, and it has its own
  // prefix. A new stream keeps the first message out of the comparison.
  std::ostringstream e2;
  EXPECT_EQ(
      run_startup(
          noMend, realContext, [](AppContext&) -> base::Result<int> { return base::Error::New("no display"); }, e2),
      101);
  EXPECT_EQ(e2.str(), "error while running application: no display\n");
}

TEST(Startup, AnInterruptedUpdateIsMendedBeforeAnythingElse) {
  // The app's set-up and its first commands start the sidecar, which must
  // not be the half of a pair that a killed update left of another version.
  std::vector<std::string> order;
  // The steps append to one vector without a lock, which holds only because each step ends before
  // the next begins, the build thread included.
  std::ostringstream err;
  const int status = run_startup([&] { order.push_back("mend"); },
                                 [&] {
                                   order.push_back("build");
                                   return realContext();
                                 },
                                 [&](AppContext&) -> base::Result<int> {
                                   order.push_back("app");
                                   return 0;
                                 },
                                 err);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(order, (std::vector<std::string>{"mend", "build", "app"}));
}

TEST(Startup, SetupAfterAnUpdateBringsTheWindowForwardAndNotesItOnce) {
  struct Case {
    std::vector<std::string> args;
    bool updated;
  };
  // The flag is matched as a whole argument with its exact case, and repeating it changes nothing.
  std::vector<Case> cases = {
      {{"/app"}, false},
      {{"/app", "--updated"}, true},
      {{"/app", "--updated", "--updated"}, true},
      {{"/app", "--Updated"}, false},
      {{"/app", "--updated=1"}, false},
      {{"--updated"}, false},  // the program path is not an argument
  };
  for (const auto& c : cases) {
    testing::FakeApp app;
    app.args = c.args;
    setup_app(app);
    EXPECT_EQ(update_relaunch_notice(), c.updated);
    // Reading the notice clears it. The notice is not tied to an app object, so this second read
    // also keeps one case from leaking into the next.
    EXPECT_FALSE(update_relaunch_notice());
    // The order is compared as well: the window is restored and shown before it is given the
    // focus.
    const std::vector<std::string> forward = {"unminimize", "show", "focus"};
    EXPECT_EQ(app.main.requests, c.updated ? forward : std::vector<std::string>());
  }
  // Without the window the flag is still set.
  testing::FakeApp app;
  app.args = {"/app", "--updated"};
  app.hasMain = false;
  setup_app(app);
  EXPECT_TRUE(update_relaunch_notice());
}

TEST(AppContext, IdentityWindowPolicyAndUpdater) {
  AppContext c = realContext();
  EXPECT_EQ(c.productName, "Tollvane Connect");
  EXPECT_EQ(c.package.versionText, "0.28.8");
  EXPECT_EQ(c.package.version, (SemVer{0, 28, 8}));
  EXPECT_EQ(c.package.packageName, "tollvane-connect");
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Tollvane Connect");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1120.0, 740.0));
  EXPECT_EQ(std::make_pair(w.minWidth, w.minHeight), std::make_pair(848.0, 560.0));
  EXPECT_TRUE(w.resizable && w.maximizable && w.visible && !w.fullscreen && !w.center && !w.devtools);
  // Without a script-src directive, browsers apply default-src to scripts.
  EXPECT_EQ(c.csp.find("script-src"), std::string::npos);
  EXPECT_EQ(c.icon.size(), 4096u);
  ASSERT_EQ(c.updater.endpoints.size(), 2u);
  for (const auto& e : c.updater.endpoints) {
    EXPECT_EQ(e.rfind("https://", 0), 0u);
    // 11 is the length of "latest.json".
    EXPECT_EQ(e.substr(e.size() - 11), "latest.json");
  }
  // A minisign public-key file: the comment naming the key id, then "Ed",
  // the same id and a 32-byte key.
  ASSERT_EQ(c.updater.pubkey.size(), 152u);
  auto file = base::base64Decode(c.updater.pubkey);
  ASSERT_TRUE(file.ok());
  auto nl = file->find('\n');
  std::string comment = file->substr(0, nl);
  ASSERT_EQ(comment.rfind("untrusted comment: minisign public key ", 0), 0u);
  // Takes the second line without its final newline: with the first newline at 55, 113 - 55 - 2
  // leaves the 56 characters of the key.
  auto key = base::base64Decode(file->substr(nl + 1, file->size() - nl - 2));
  ASSERT_TRUE(key.ok());
  ASSERT_EQ(key->size(), 42u);
  EXPECT_EQ(key->substr(0, 2), "Ed");
  // The key holds the id with its lowest byte first, while the comment prints it highest byte
  // first. Bytes 01 02 ... 08 would read 08 ... 02 01, hence the reversal before encoding.
  std::string idLE = key->substr(2, 8), id(idLE.rbegin(), idLE.rend());
  std::string hex = base::hexEncode(id);
  // The comment has the id in capitals. The cast is needed because toupper is undefined for
  // negative char values.
  for (auto& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(comment.substr(comment.size() - 16), hex);
  // A version needs all three parts, and each must be a number.
  EXPECT_THROW(parseSemVer("0.28"), std::invalid_argument);
  EXPECT_THROW(parseSemVer("0.28.x"), std::invalid_argument);
}

}  // namespace
}  // namespace tollvane::desktop
