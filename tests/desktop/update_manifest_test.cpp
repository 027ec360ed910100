/*
 * Checks how the updater decides what to offer: versions are parsed and ordered, a release
 * manifest is read strictly, and the app's own updater settings are built from its embedded
 * assets. The first two parts are tables of texts put through parsing functions, with the expected
 * order or error beside each. The last goes through the same context and state set-up as the app
 * and looks at the result, without asking any server.
 */
#include "desktop/src/update/manifest.h"

#include <gtest/gtest.h>

#include "base/minisign.h"
#include "desktop/src/shell_core/embedded_assets.h"
#include "desktop/src/update/updater.h"
#include "desktop/src/update/updater_commands.h"
#include "desktop/src/update/version.h"

namespace tollvane::desktop {
namespace {

// The comparison must give exactly -1, 0 or 1, as the results are compared by value and not by
// sign.
TEST(ReleaseVersion, OrdersBySemanticVersionRules) {
  struct Case {
    std::string a, b;
    int want;
  };
  const std::vector<Case> cases = {
      {"0.29.0", "0.28.8", 1},
      {"0.28.8", "0.28.8", 0},
      {"v0.28.8", "0.28.8", 0},
      {"0.28.10", "0.28.9", 1},  // numbers, not texts
      {"1.0.0", "0.99.99", 1},
      {"0.28.7", "0.28.8", -1},
      {"0.29.0-rc.1", "0.29.0", -1},  // a pre-release is older than its release
      {"0.29.0-rc.1", "0.28.8", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numbers below words
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"0.28.8+build.7", "0.28.8", 0},  // build metadata is not part of the order
  };
  for (const auto& c : cases) {
    auto a = parseReleaseVersion(c.a), b = parseReleaseVersion(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compareReleaseVersions(*a, *b), c.want) << c.a << " vs " << c.b;
    // Swapping the sides must flip the sign, which catches a rule applied to one side only, such
    // as a pre-release looked for just on the left.
    EXPECT_EQ(compareReleaseVersions(*b, *a), -c.want) << c.b << " vs " << c.a;
  }
  // A leading zero is refused in the main numbers and in a numeric pre-release part ("0.29.0-01").
  // Only a small "v" may come first, and a number too large for 64 bits has to fail instead of
  // wrapping round to a small version.
  for (const std::string bad : {"", "0.29", "0.29.0.1", "00.29.0", "0.29.x", "-0.29.0", " 0.29.0", "0.29.0-",
                                "0.29.0-01", "0.29.0+", "V0.29.0", "0.29.0-a..b", "99999999999999999999.0.0"})
    EXPECT_FALSE(parseReleaseVersion(bad)) << bad;
  // The text is the normal form: the "v" and the build metadata go, the pre-release stays.
  EXPECT_EQ(parseReleaseVersion("v1.2.3-rc.1+b")->text(), "1.2.3-rc.1");
}

// Both arguments are raw JSON put in unescaped. The extra text lands after the closing brace of
// "platforms", so it has to bring its own comma, as in ,"extra":1.
std::string manifest(const std::string& platformEntry = R"({"url":"https://dl.example/app.tar.gz","signature":"sig"})",
                     const std::string& extra = "") {
  return R"({"version":"0.29.0","notes":"n","pub_date":"2026-12-01T00:00:00Z","platforms":{"linux-x86_64":)" +
         platformEntry + "}" + extra + "}";
}

TEST(ReleaseManifest, ReadsTheFourKeysAndEachPlatformsPackage) {
  auto m = parseReleaseManifest(manifest());
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->version.text(), "0.29.0");
  EXPECT_EQ(m->notes, "n");
  EXPECT_EQ(m->pubDate, "2026-12-01T00:00:00Z");
  // Has to come before the lookups below: operator[] on a map adds an empty entry for a missing
  // key, which would hide that the platform was never read.
  ASSERT_EQ(m->platforms.count("linux-x86_64"), 1u);
  EXPECT_EQ(m->platforms["linux-x86_64"].url, "https://dl.example/app.tar.gz");
  EXPECT_EQ(m->platforms["linux-x86_64"].signature, "sig");
}

// An unknown, missing or repeated key refuses the manifest outright, so nothing is installed on
// the strength of a half-understood document.
TEST(ReleaseManifest, AnythingButTheExactShapeIsRefused) {
  struct Case {
    std::string name, body, error;
  };
  // Some bodies have two faults, and the expected error fixes which is reported. "latest" comes
  // with a platform entry lacking its keys, yet the version is named; the body without "pub_date"
  // also has empty platforms, yet the missing key is named. The repeated "version" must not be
  // settled by letting the last one, 0.30.0, win.
  const std::vector<Case> cases = {
      {"an HTML page", "<!doctype html><html></html>", "release json: invalid JSON"},
      {"empty", "", "release json: invalid JSON"},
      {"an array", "[]", "release json: not an object"},
      {"an extra key", manifest(R"({"url":"https://x/a","signature":"s"})", R"(,"extra":1)"),
       "release json: unexpected key \"extra\""},
      {"a missing key", R"({"version":"0.29.0","notes":"","platforms":{}})", "release json: missing key \"pub_date\""},
      {"a repeated key", R"({"version":"0.29.0","version":"0.30.0","notes":"","pub_date":"","platforms":{}})",
       "release json: invalid JSON"},
      {"version not semantic", R"({"version":"latest","notes":"","pub_date":"","platforms":{"a":{}}})",
       "release json: \"version\" is not a semantic version"},
      {"version a number", R"({"version":1,"notes":"","pub_date":"","platforms":{}})",
       "release json: \"version\" is not a string"},
      {"no platforms", R"({"version":"0.29.0","notes":"","pub_date":"","platforms":{}})",
       "release json: \"platforms\" is not a non-empty object"},
      {"an http URL", manifest(R"({"url":"http://dl.example/app.tar.gz","signature":"s"})"),
       "release json: platform linux-x86_64: \"url\" is not an https URL"},
      {"a relative URL", manifest(R"({"url":"/app.tar.gz","signature":"s"})"),
       "release json: platform linux-x86_64: \"url\" is not an https URL"},
      {"an extra platform key", manifest(R"({"url":"https://x/a","signature":"s","size":1})"),
       "release json: platform linux-x86_64: unexpected key \"size\""},
      {"no signature", manifest(R"({"url":"https://x/a"})"),
       "release json: platform linux-x86_64: missing key \"signature\""},
      {"signature not text", manifest(R"({"url":"https://x/a","signature":null})"),
       "release json: platform linux-x86_64: \"signature\" is not a string"},
  };
  for (const auto& c : cases) {
    auto m = parseReleaseManifest(c.body);
    ASSERT_FALSE(m.ok()) << c.name;
    // Only the start of the message is compared, so the parser may add its own detail after
    // "invalid JSON".
    EXPECT_EQ(m.error().message().substr(0, c.error.size()), c.error) << c.name << ": " << m.error().message();
  }
}

TEST(UpdaterSettings, TheAppsUpdaterHasTheDeploymentsEndpointsKeyAndNotesMirrors) {
  const AppContext context = build_context(AssetStore(&tollvane_connect_assets()));
  UpdaterState state;
  // Joins the configured updater section with the package's version; the platform, the notes
  // mirrors and the installer are looked at below as well.
  init_updater_state(state, context.updater, context.package.versionText);
  const auto& s = state.settings;
  ASSERT_EQ(s.endpoints.size(), 2u);
  // rfind with position 0 can match only at the very start, so this is a test for the prefix.
  EXPECT_EQ(s.endpoints[0].rfind("https://", 0), 0u);
  EXPECT_NE(s.endpoints[0].find("/releases/download/desktop-updates/latest.json"), std::string::npos);
  EXPECT_EQ(s.endpoints[1].rfind("https://", 0), 0u);
  EXPECT_NE(s.endpoints[1].find("/desktop/latest.json"), std::string::npos);
  EXPECT_EQ(s.pubkey.size(), 152u);
  // Parsing the key here shows a damaged one in the test run; in the app it would first show when
  // an update's signature is checked.
  EXPECT_TRUE(base::minisign::parsePublicKey(s.pubkey).ok());
  // Tied to the package's version, so this text has to change along with it.
  EXPECT_EQ(s.currentVersion, "0.28.8");
  EXPECT_EQ(s.platform, currentPlatformKey());
  EXPECT_TRUE(s.caFile.empty());  // the system's trust store
  EXPECT_EQ(state.notes.mirrors, defaultReleaseNotesSource().mirrors);
  EXPECT_NE(state.installer, nullptr);
}

}  // namespace
}  // namespace tollvane::desktop
