// `version update`: the release feed, version comparison, notes cleaning,
// install-method detection and the command's outcomes, against a fake
// release host on 127.0.0.1.
#include <ctime>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/platform/os.h"
#include "cli/app/exit_status.h"
#include "cli/cmd/version/install_method.h"
#include "cli/cmd/version/release_feed.h"
#include "cli/cmd/version/release_notes.h"
#include "cli/cmd/version/semver.h"
#include "cli/cmd/version/signed_release.h"
#include "cli/cmd/version/update.h"
#include "cli/cmd/version/upgrade.h"
#include "cli/internal/i18n/i18n.h"
#include "fake_context.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"
#include "version_release_fixture.h"

namespace tollvane::cmd {
namespace {

using testing_env::FakeContext;
using testsupport::FakeReply;
using testsupport::FakeService;

TEST(Semver, Comparisons) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"v1.4.0", "1.4.0", 0},      {"1.4.0-rc.1", "1.4.0", 0}, {"1.10.0", "1.9.9", 1},     {"1.4", "1.4.0", -1},
      {"1.4.0+build", "1.4.0", 0}, {"dev", "0.0.1", -1},       {" v2.0.0 ", "1.99.99", 1}, {"1.2.x", "1.2.0", -1},
      {"1.2.3.4", "1.2.0", -1},    {"1.2.3", "1.2.3", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(compareSemver(c.a, c.b), c.want) << c.a << " vs " << c.b;
  // The missing third part is stored as -1 rather than 0; this is what makes 1.4 compare lower
  // than 1.4.0.
  EXPECT_EQ(parseSemver("v1.2"), (std::array<long long, 3>{1, 2, -1}));
}

// Points both halves of the release host at one fake server, told apart by path: /web answers the
// redirect that names the latest tag, /api answers the JSON record with the notes. A test can
// therefore break one lookup and leave the other working.
class ReleaseHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.env.vars["TOLLVANE_RELEASE_REPO_WEB"] = svc.url() + "/web";
    f.env.vars["TOLLVANE_RELEASE_REPO_API"] = svc.url() + "/api";
  }
  // An empty location leaves the Location header out altogether, which is a different case from a
  // Location that names no tag.
  void redirect(int status, const std::string& location) {
    FakeReply r;
    r.status = status;
    if (!location.empty()) r.headers.push_back({"Location", location});
    svc.route("GET", "/web/releases/latest", r);
  }
  // Sets the tag the version check will find. The release record is separate, so a test that needs
  // notes for the same tag must also call record.
  void latest(const std::string& tag) { redirect(302, svc.url() + "/web/releases/tag/" + tag); }
  void record(const base::ojson& rec) { svc.route("GET", "/api/releases/latest", FakeReply::JSON(rec)); }

  FakeService svc{FakeService::Options{.defaults = false}};
  FakeContext f;
};

// The override in g names an outside host and is ignored in favour of the built-in GitHub address,
// while the one in f names the local fake server and is used.
TEST_F(ReleaseHostTest, OnlyLoopbackOverridesAreTaken) {
  FakeContext g;
  g.env.vars["TOLLVANE_RELEASE_REPO_WEB"] = "https://evil.example/web";
  EXPECT_EQ(releaseHost(g.env).web, "https://github.com/tollvane/tollvane-cli");
  EXPECT_EQ(releaseHost(f.env).web, svc.url() + "/web");
}

// The tag is whatever follows the last /releases/tag/ in the Location, without outer blanks or a
// trailing slash, so .../tag/x/releases/tag/v3 gives v3. A redirect whose Location holds no tag,
// and a 404, both mean that nothing is released yet. A redirect with no Location is reported by
// its status number instead, like a 200 or a 500.
TEST_F(ReleaseHostTest, TagFromRedirect) {
  struct Case {
    int status;
    std::string location;
    std::string tag;  // empty: an error
    std::string err;
  } cases[] = {
      {302, "https://h/o/r/releases/tag/v2.0.1/", "v2.0.1", ""},
      {301, "https://h/o/r/releases/tag/ v1.0.0 ", "v1.0.0", ""},
      {302, "https://h/releases/tag/x/releases/tag/v3", "v3", ""},
      {302, "https://h/o/r/releases", "", "no public release tagged yet"},
      {302, "https://h/o/r/releases/tag//", "", "no public release tagged yet"},
      {200, "", "", "github releases redirect returned 200"},
      {302, "", "", "github releases redirect returned 302"},
      {404, "", "", "no public release tagged yet"},
      {500, "", "", "github releases redirect returned 500"},
  };
  for (const auto& c : cases) {
    redirect(c.status, c.location);
    auto tag = fetchLatestTag(f.ctx, base::Context());
    if (c.tag.empty()) {
      ASSERT_FALSE(tag.ok()) << c.location;
      EXPECT_EQ(tag.error().message(), c.err);
    } else {
      ASSERT_TRUE(tag.ok()) << tag.error().message();
      EXPECT_EQ(*tag, c.tag);
    }
  }
  // Read after the loop, so the User-Agent is checked on the request of the last case.
  auto req = svc.lastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->header("User-Agent"), std::string("tollvane-cli/") + version::BuildVersion);
}

// A 403 counts as an exhausted rate limit when the remaining count is 0; with 5 left it is an
// ordinary API error. The reset time is an extra: a missing or unreadable one is left out of the
// message, and one in the past is shown as 0s instead of a negative wait.
TEST_F(ReleaseHostTest, RateLimitsAndOtherAPIErrors) {
  const auto now = std::chrono::system_clock::to_time_t(f.clock.at);
  // Taken from the fake clock, so the wait is exactly 90 seconds and prints as 1m30s however
  // slowly the test runs.
  const std::time_t reset = now + 90;
  std::tm local{};
  // The message shows the reset as local wall-clock time. Formatting it here in the same way keeps
  // the test independent of the machine's time zone.
  localtime_r(&reset, &local);
  char hhmmss[16];
  std::strftime(hhmmss, sizeof hhmmss, "%H:%M:%S", &local);
  const std::string hint = "set GITHUB_TOKEN env var to authenticate (bumps the limit from 60 to 5000 req/hour)";
  struct Case {
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string want;
  } cases[] = {
      {403,
       {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", std::to_string(reset)}},
       "github rate-limit exhausted; resets in 1m30s (" + std::string(hhmmss) + ") — " + hint},
      {403,
       {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", std::to_string(now - 50)}},
       "github rate-limit exhausted; resets in 0s ("},
      {403, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "soon"}}, "github rate-limit exhausted — " + hint},
      {403, {{"X-RateLimit-Remaining", "0"}}, "github rate-limit exhausted — " + hint},
      {403, {{"X-RateLimit-Remaining", "5"}}, "github releases API returned 403"},
      {500, {}, "github releases API returned 500"},
  };
  for (const auto& c : cases) {
    FakeReply r = FakeReply::Text("{}", c.status);
    r.headers = c.headers;
    svc.route("GET", "/api/releases/latest", r);
    auto rel = fetchLatestRelease(f.ctx, base::Context());
    ASSERT_FALSE(rel.ok());
    // rfind with position 0 is a prefix test. The case with a past reset relies on it, since its
    // expected text stops before the clock time.
    EXPECT_EQ(rel.error().message().rfind(c.want, 0), 0u) << rel.error().message();
  }
}

// GH_TOKEN goes before GITHUB_TOKEN. The first is tested for emptiness before it is trimmed: an
// empty value passes on to the second variable, but one made of blanks is chosen and then trims to
// nothing. The tag in the record is trimmed as well.
TEST_F(ReleaseHostTest, TokenHeader) {
  record({{"tag_name", " v1.0.0 "}, {"body", "notes"}, {"html_url", "https://h/r"}});
  struct Case {
    // Optional, because an unset variable and one set to an empty string are separate cases.
    std::optional<std::string> gh, github;
    std::string auth;
  } cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"  ", "tok-2", ""},  // blanks in the first variable: no header, the second not read
      {"", "tok-2", "Bearer tok-2"},
      {" tok-1 ", "tok-2", "Bearer tok-1"},
      {std::nullopt, " tok-2\n", "Bearer tok-2"},
  };
  for (const auto& c : cases) {
    // The environment is shared by all cases, so both variables are removed first; otherwise a
    // token from the case before would leak into one that expects it unset.
    f.env.vars.erase("GH_TOKEN");
    f.env.vars.erase("GITHUB_TOKEN");
    if (c.gh) f.env.vars["GH_TOKEN"] = *c.gh;
    if (c.github) f.env.vars["GITHUB_TOKEN"] = *c.github;
    auto rel = fetchLatestRelease(f.ctx, base::Context());
    ASSERT_TRUE(rel.ok()) << rel.error().message();
    EXPECT_EQ(rel->Tag, "v1.0.0");
    auto req = svc.lastRequest();
    EXPECT_EQ(req->header("Authorization"), c.auth);
    EXPECT_EQ(req->header("Accept"), "application/vnd.github+json");
  }
}

// A record whose tag is blank is treated as no release. changelogRelease does not pass that
// failure on: it returns the tag it was given, an empty body and the web page of the tag, so
// missing notes need not stop an update.
TEST_F(ReleaseHostTest, ReleaseRecordFailuresFallBackToTheTagPage) {
  record({{"tag_name", "  "}});
  auto rel = fetchLatestRelease(f.ctx, base::Context());
  ASSERT_FALSE(rel.ok());
  EXPECT_TRUE(base::is(rel.error(), ErrNoPublicRelease));
  const latestRelease fallback = changelogRelease(f.ctx, base::Context(), "v9.9.9");
  EXPECT_EQ(fallback.Tag, "v9.9.9");
  EXPECT_EQ(fallback.Body, "");
  EXPECT_EQ(fallback.HTMLURL, svc.url() + "/web/releases/tag/v9.9.9");
}

// In the first case the three blank lines after the bullet shrink to one, and the fenced block,
// the rule and the Full diff line vanish with nothing left in their place. Blank lines at the
// start and end go too. List marks become bullets and leading indentation is kept, but trailing
// blanks are cut. Lines that begin with an install/upgrade heading are dropped in either spelling.
TEST(ReleaseNotes, Cleaning) {
  struct Case {
    std::string notes;
    std::vector<std::string> want;
  } cases[] = {
      {"## Changes\n- fixed `x`\n\n\n\n```sh\nrm -rf /\n```\n---\nFull diff: https://h/compare\n* **bold** and "
       "[docs](https://d)\n\n",
       {"Changes", "• fixed x", "", "• bold and docs (https://d)"}},
      {"\n\nfirst\n~~~\ncode\n~~~\n   indented  \t\n___\n***\nInstall / upgrade:\ninstall/upgrade here\n",
       {"first", "   indented"}},
      {"***very*** **strong** `c` + no\n  + sub item", {"very strong c + no", "  • sub item"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanReleaseNotes(c.notes), c.want) << c.notes;
  EXPECT_EQ(stripInlineMarkdown("###### Title"), "Title");
  // Markdown headings have at most six marks, so a line with seven is plain text and stays as it
  // is.
  EXPECT_EQ(stripInlineMarkdown("####### Title"), "####### Title");
}

// Release text comes from the network and is printed to a terminal, so escape sequences must be
// removed from the body and from the link. The colour codes around red disappear whole, not just
// their escape byte, which leaves "hello red".
TEST(ReleaseNotes, RenderedBlockIsSanitised) {
  FakeContext f;
  renderChangelog(f.ctx, {"v1", "hello \x1b[31mred\x1b[0m", "https://h/\x1b]0;x\x07r"});
  const std::string out = f.out.str();
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_NE(out.find("\n─── What's new ───\n  hello red\n"), std::string::npos) << out;
  EXPECT_NE(out.find("──────────────────\n\n"), std::string::npos);
  FakeContext g;
  // With no body a placeholder is printed, and with no link the Full release line is left out.
  renderChangelog(g.ctx, {"v1", "", ""});
  EXPECT_EQ(g.out.str(), "\n─── What's new ───\n(no release notes attached)\n──────────────────\n\n");
}

// The system name is an input, so Windows paths are checked on any host. A Cellar folder anywhere
// in the path means Homebrew. Go folders count only when go is on the PATH, and match at any
// depth: /gp2/bin/sub is accepted. The script folder must hold the program directly, so
// .local/bin/x is unknown. Windows paths are compared without regard to case.
TEST(InstallMethod, Classification) {
  testing_env::FakeEnvironment env;
  env.vars["GOBIN"] = "/opt/gobin";
  // The empty entry between the two colons must not stop the search: the case under /gp2 is still
  // found. The default go folder under the home directory counts even though GOPATH is set.
  env.vars["GOPATH"] = "/gp1::/gp2";
  env.vars["LOCALAPPDATA"] = "C:\\Users\\a\\AppData\\Local";
  struct Case {
    std::string goos, path;
    bool goOnPath;
    std::string want;
  } cases[] = {
      {"linux", "/home/a/.linuxbrew/Cellar/tollvane/1.0/bin/tollvane", false, "Homebrew"},
      {"linux", "/opt/gobin/tollvane", true, "go install"},
      {"linux", "/opt/gobin/tollvane", false, "unknown"},
      {"linux", "/gp2/bin/sub/tollvane", true, "go install"},
      {"linux", "/home/a/go/bin/tollvane", true, "go install"},
      {"linux", "/home/a/.local/bin/tollvane", false, "script"},
      {"linux", "/home/a/.local/bin/x/tollvane", false, "unknown"},
      {"linux", "/usr/bin/tollvane", true, "unknown"},
      {"windows", "c:\\users\\A\\appdata\\LOCAL\\Tollvane\\BIN\\tollvane.exe", false, "script"},
      {"windows", "C:\\Program Files\\Cellar\\tollvane.exe", false, "Homebrew"},
      {"windows", "C:\\tools\\tollvane.exe", true, "unknown"},
  };
  for (const auto& c : cases) {
    InstallProbe p{c.goos, &env, c.goos == "windows" ? "C:\\Users\\a" : "/home/a", c.goOnPath};
    EXPECT_EQ(classifyExePath(c.path, p), c.want) << c.goos << " " << c.path;
  }
  // Without LOCALAPPDATA the Windows script folder is built from the home directory. With neither
  // of them the list is empty, rather than holding a path that starts nowhere.
  testing_env::FakeEnvironment bare;
  InstallProbe w{"windows", &bare, "C:\\Users\\b", false};
  EXPECT_EQ(scriptBinDirs(w), (std::vector<std::string>{"C:\\Users\\b\\AppData\\Local\\tollvane\\bin"}));
  InstallProbe nohome{"windows", &bare, "", false};
  EXPECT_TRUE(scriptBinDirs(nohome).empty());
  EXPECT_EQ(methodDisplayName("script"), "install script (dl.tollvane.ai)");
  EXPECT_EQ(methodDisplayName("unknown"), "unknown (curl / manual)");
  EXPECT_EQ(methodDisplayName("go install"), "go install");
}

// System and architecture are passed in, so the zip name for Windows and the tar.gz name for Linux
// are both checked on one machine.
TEST(ReleaseAsset, Names) {
  EXPECT_EQ(releaseAssetNameFor("windows", "amd64"), "tollvane_windows_amd64.zip");
  EXPECT_EQ(releaseAssetNameFor("linux", "arm64"), "tollvane_linux_arm64.tar.gz");
  EXPECT_EQ(installOneLiner(), "irm https://dl.tollvane.ai/install.ps1 | iex");
}

// The command against the fake host, with the build version, the executable
// and the program runner replaced.
class UpdateRunTest : public ReleaseHostTest {
 protected:
  // The base SetUp must run too, or the lookups would leave for the real release host. The hooks
  // capture this and read running, exe and runStatus when they are called, so a test changes the
  // scenario by assigning those fields, without installing the hooks again.
  void SetUp() override {
    ReleaseHostTest::SetUp();
    f.env.vars["HOME"] = "/home/a";
    f.env.vars["PATH"] = "/nonexistent";
    f.ctx.hooks.update.resolve = [this] { return version::Resolved{running, "abc123"}; };
    f.ctx.hooks.update.executable = [this] { return exe; };
    // No program is started: the command line is recorded and runStatus is returned as its exit
    // status. Arguments are joined with single spaces, so the record can't tell one argument that
    // contains a space from two.
    f.processes.onSpawn = [this](const platform::SpawnOptions& o) {
      std::string line;
      for (const auto& x : o.argv) line += (line.empty() ? "" : " ") + x;
      ran.push_back(line);
      return base::Result<int>(runStatus);
    };
    record({{"tag_name", "v1.5.0"}, {"body", "- faster start"}, {"html_url", "https://h/releases/tag/v1.5.0"}});
  }

  // Clears both outputs and the recorded commands first, so expectations describe the latest run
  // alone. A true result means that an upgrade ran; false means the command succeeded without one.
  base::Result<bool> run(std::vector<std::string> words) {
    f.out.str("");
    f.err.str("");
    ran.clear();
    return updateRun(f.ctx, words);
  }
  // Turns a result into a process exit status: 0 for success, the carried number when the error is
  // an ExitStatus, and 1 for any other error.
  static int exitOf(const base::Result<bool>& r) {
    if (r.ok()) return 0;
    const auto* e = base::as<app::ExitStatus>(r.error());
    return e ? e->status : 1;
  }

  std::string running = "1.4.0";
  std::string exe = "/usr/local/bin/tollvane";
  std::vector<std::string> ran;
  int runStatus = 0;  // the exit status of each program the upgrade runs
};

// With --check the answer is the exit status: 1 when a newer release exists, 0 when the client is
// current, ahead or a dev build, and 2 when the lookup fails. Standard output stays empty
// throughout, and only the failed lookup writes to standard error.
TEST_F(UpdateRunTest, CheckExitStatuses) {
  struct Case {
    std::string running, latest;
    int status;
  } cases[] = {
      {"1.4.0", "v1.5.0", 1}, {"1.5.0", "v1.5.0", 0}, {"1.6.0", "v1.5.0", 0},
      {"dev", "v1.5.0", 0},   {"1.4.0", "", 2},  // no release: the lookup fails
  };
  for (const auto& c : cases) {
    running = c.running;
    // The route set by the case before is still there, so it has to be removed for the lookup to
    // fail.
    if (c.latest.empty()) svc.removeRoute("GET", "/web/releases/latest");
    else latest(c.latest);
    auto r = run({"--check"});
    EXPECT_EQ(exitOf(r), c.status) << c.running << " " << c.latest;
    EXPECT_EQ(f.out.str(), "");
    EXPECT_EQ(f.err.str(), c.status == 2 ? "could not check latest version: no public release tagged yet\n" : "");
  }
}

// One test walks through the outcomes that install nothing, changing the running version between
// runs.
TEST_F(UpdateRunTest, OutcomesWithoutCheck) {
  latest("v1.5.0");
  running = "1.5.0";
  auto r = run({});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_EQ(f.out.str(), "\ntollvane 1.5.0 — up to date.\n");

  // The suffix plays no part in the comparison: 1.6.0 is above 1.5.0, so the client is reported as
  // ahead of the latest tag.
  running = "1.6.0-rc.1";
  r = run({});
  EXPECT_EQ(f.out.str(), "\nYou're running a pre-release: 1.6.0-rc.1 (latest tag: v1.5.0)\nNothing to do.\n");

  // A dev build compares below any real tag, yet it must not be offered an update; it gets the
  // latest tag for information and instructions to rebuild.
  running = "dev";
  r = run({});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(f.out.str().rfind("\nYou're on a dev build (commit abc123). Latest tagged release: v1.5.0.\n\n"
                              "To rebuild from this source tree:\n",
                              0),
            0u)
      << f.out.str();
  EXPECT_NE(f.out.str().find("  go install github.com/tollvane/tollvane-cli/cmd/tollvane@latest\n"), std::string::npos);

  svc.removeRoute("GET", "/web/releases/latest");
  r = run({});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "check latest version: no public release tagged yet");
  // The message gains a prefix on the way up, but the original error can still be recognised
  // inside it.
  EXPECT_TRUE(base::is(r.error(), ErrNoPublicRelease));

  // The release route is still missing here. Getting the argument error instead of the lookup
  // error shows that arguments are checked before anything is fetched.
  r = run({"extra"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "unexpected positional arguments: [extra]");
}

// The default executable lies in no folder tied to an install method, so nothing is run. The user
// gets the notes, the download address for this platform and the path of the file to replace.
TEST_F(UpdateRunTest, UpdateAvailableWithUnknownMethodPrintsTheManualHint) {
  latest("v1.5.0");
  auto r = run({});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  const std::string out = f.out.str();
  EXPECT_EQ(out.rfind("\nUpdate available: 1.4.0 → v1.5.0\n\n─── What's new ───\n  • faster start\n\n"
                      "Full release: https://h/releases/tag/v1.5.0\n──────────────────\n\n"
                      "Install method:   unknown (curl / manual)\n\n",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("  # per README, extract, then replace /usr/local/bin/tollvane\n"), std::string::npos);
  EXPECT_NE(out.find(svc.url() + "/web/releases/download/v1.5.0/" +
                     releaseAssetNameFor(platform::currentOS(), platform::currentArch())),
            std::string::npos);
  EXPECT_NE(out.find("Release notes: " + svc.url() + "/web/releases/tag/v1.5.0\n"), std::string::npos);
  EXPECT_TRUE(ran.empty());
}

// The path in exe selects the runner: Cellar gives Homebrew, and .local/bin under the fake HOME
// gives the install script. A dry run prints what would be done, starts no program and returns
// false.
TEST_F(UpdateRunTest, RunnersPerMethodAndDryRun) {
  latest("v1.5.0");
  const std::string gobin = "/opt/gobin";
  struct Case {
    std::string exe;
    bool dryRun;
    std::string printed;
    std::vector<std::string> ran;
  } cases[] = {
      {"/opt/homebrew/Cellar/tollvane/1.4.0/bin/tollvane", true, "  brew update && brew upgrade tollvane\n", {}},
      {"/opt/homebrew/Cellar/tollvane/1.4.0/bin/tollvane",
       false,
       "$ brew update\n\n$ brew upgrade tollvane\n\nDone. Run `tollvane version` to confirm.\n",
       {"brew update", "brew upgrade tollvane"}},
      {"/home/a/.local/bin/tollvane", true, "  " + svc.url() + "/web/releases/download/v1.5.0/", {}},
  };
  for (const auto& c : cases) {
    exe = c.exe;
    auto r = run(c.dryRun ? std::vector<std::string>{"--dry-run"} : std::vector<std::string>{});
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, !c.dryRun) << "an upgrade ran only without --dry-run";
    EXPECT_NE(f.out.str().find(c.printed), std::string::npos) << f.out.str();
    EXPECT_EQ(ran, c.ran);
  }
  // Every program now exits with 3. The error names brew update, the first of the two commands, so
  // a failure there is not hidden by going on to the upgrade.
  exe = "/opt/homebrew/Cellar/tollvane/1.4.0/bin/tollvane";
  runStatus = 3;
  auto r = run({});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "brew update: exit status 3");
}

// The archive is served from the start, but its signature is first absent and then made over other
// bytes. Both must stop the install with the old program untouched.
TEST_F(UpdateRunTest, ScriptMethodRefusesAMissingOrBadSignature) {
  latest("v1.5.0");
  testsupport::TempDir dir;
  const auto bin = dir / "tollvane";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // runner looks at the file.
  std::ofstream(bin) << "old program";
  exe = bin.string();
  testing_env::MinisignKey key;
  // The lambda refers to the local key, so the key must outlive the runner calls below.
  f.ctx.hooks.update.signingKey = [&] { return key.publicKey(); };
  // The install method of a binary outside ~/.local/bin is unknown: call the runner itself.
  const std::string asset = releaseAssetNameFor(platform::currentOS(), platform::currentArch());
  const std::string archive = testing_env::makeTarGz({{"tollvane", "new program"}});
  svc.route("GET", "/web/releases/download/v1.5.0/" + asset, FakeReply::Text(archive));
  base::Error e = runInstallScriptUpgrade(f.ctx, false, "v1.5.0");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message().rfind("install script: release signature missing: download ", 0), 0u) << e.message();
  EXPECT_EQ(*base::readFile(bin), "old program");

  svc.route("GET", "/web/releases/download/v1.5.0/" + asset + ".minisig",
            FakeReply::Text(key.sign(archive + "tampered")));
  e = runInstallScriptUpgrade(f.ctx, false, "v1.5.0");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "install script: signature: verification failed");
  EXPECT_EQ(*base::readFile(bin), "old program");
  // A successful install keeps the previous program under this name, so its absence shows that
  // replacement never began.
  EXPECT_FALSE(std::filesystem::exists(bin.string() + ".old"));

  f.ctx.hooks.update.signingKey = [] { return std::string(); };
  e = runInstallScriptUpgrade(f.ctx, false, "v1.5.0");
  ASSERT_TRUE(e);
  EXPECT_NE(e.message().find("no release signing key"), std::string::npos);
}

// A feed may point a new tag at an old archive that carries a good signature
// of its own: the signature must name the tag being installed, a tag older
// than the running client is never installed, and the program is taken only
// from an entry that stays inside the archive's folder. Every refusal leaves
// the installed program as it was.
TEST_F(UpdateRunTest, ScriptMethodInstallsOnlyTheReleaseItsSignatureNames) {
  testsupport::TempDir dir;
  const auto bin = dir / "tollvane";
  std::ofstream(bin) << "old program";
  exe = bin.string();
  // The case with tag v0.0.1 depends on this value: the tag is refused because it is below 1.4.0.
  running = "1.4.0";
  testing_env::MinisignKey key;
  f.ctx.hooks.update.signingKey = [&] { return key.publicKey(); };
  const std::string asset = releaseAssetNameFor(platform::currentOS(), platform::currentArch());
  const std::string rollback = testing_env::makeTarGz({{"tollvane", "program 0.0.1"}});
  // The program sits in a subfolder here, so the successful install at the end also covers an
  // archive with a top-level folder.
  const std::string newer = testing_env::makeTarGz({{"tollvane_9.9.9/tollvane", "program 9.9.9"}});
  struct Case {
    std::string what, tag, archive, comment, error;
  } cases[] = {
      {"an old archive served as the new tag", "v9.9.9", rollback, testing_env::MinisignKey::releaseComment("v0.0.1"),
       "install script: signature: made for release v0.0.1, not v9.9.9"},
      {"a signature naming no tag", "v9.9.9", newer, "timestamp:1765700000\tfile:" + asset,
       "install script: signature: names no release; want v9.9.9"},
      {"a signature naming two tags", "v9.9.9", newer, "tag:v9.9.9\ttag:v0.0.1",
       "install script: signature: names no release; want v9.9.9"},
      {"a tag that only starts like the wanted one", "v9.9.9", newer, "tag:v9.9.9-rc.1",
       "install script: signature: made for release v9.9.9-rc.1, not v9.9.9"},
      {"an older release, correctly labelled", "v0.0.1", rollback, testing_env::MinisignKey::releaseComment("v0.0.1"),
       "install script: v0.0.1 is older than the running version 1.4.0; not installed"},
      {"a parent-folder entry", "v9.9.9", testing_env::makeTarGz({{"../tollvane", "evil"}}),
       testing_env::MinisignKey::releaseComment("v9.9.9"), "install script: tar: unsafe entry name \"../tollvane\""},
      {"an absolute entry", "v9.9.9", testing_env::makeTarGz({{"/usr/bin/tollvane", "evil"}}),
       testing_env::MinisignKey::releaseComment("v9.9.9"),
       "install script: tar: unsafe entry name \"/usr/bin/tollvane\""},
  };
  // Cases share the v9.9.9 address, and each replaces the archive and signature routes left by the
  // one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = "/web/releases/download/" + c.tag + "/" + asset;
    svc.route("GET", path, FakeReply::Text(c.archive));
    // The signature is made over the very bytes served, with the case's own comment, so a refusal
    // can't come from a mismatch of the data. It has to come from the tag, the comment or the
    // entry name. Two tags in a comment count as none, and tags are compared whole, so v9.9.9-rc.1
    // does not pass for v9.9.9.
    svc.route("GET", path + ".minisig", FakeReply::Text(key.sign(c.archive, true, c.comment)));
    base::Error e = runInstallScriptUpgrade(f.ctx, false, c.tag);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.message(), c.error);
    EXPECT_EQ(*base::readFile(bin), "old program");
    EXPECT_FALSE(std::filesystem::exists(bin.string() + ".old"));
  }
  // The version check comes before the download. The case with the old archive does not disturb
  // this count, because it is served under the v9.9.9 address.
  EXPECT_EQ(svc.count("GET", "/web/releases/download/v0.0.1/" + asset), 0u) << "an older tag is not even fetched";

  // The release its signature names is installed.
  const std::string path = "/web/releases/download/v9.9.9/" + asset;
  svc.route("GET", path, FakeReply::Text(newer));
  svc.route("GET", path + ".minisig", FakeReply::Text(key.signRelease(newer, "v9.9.9")));
  // Same key, folder and address as the refused cases, now with a matching tag. Success here shows
  // that those refusals were not caused by the setup. The replaced program is kept beside the new
  // one with .old added.
  base::Error e = runInstallScriptUpgrade(f.ctx, false, "v9.9.9");
  ASSERT_FALSE(e) << e.message();
  EXPECT_EQ(*base::readFile(bin), "program 9.9.9");
  EXPECT_EQ(*base::readFile(bin.string() + ".old"), "old program");
}

// verifyMinisign returns an error that tests true on failure, so EXPECT_FALSE means the signature
// was accepted. Both forms that sign can produce must pass.
TEST(Minisign, VerificationCases) {
  testing_env::MinisignKey key, other;
  const std::string data = "release bytes";
  EXPECT_FALSE(verifyMinisign(data, key.sign(data, true), key.publicKey()));
  EXPECT_FALSE(verifyMinisign(data, key.sign(data, false), key.publicKey()));
  EXPECT_TRUE(verifyMinisign(data + "x", key.sign(data), key.publicKey()));
  EXPECT_TRUE(verifyMinisign(data, other.sign(data), key.publicKey()));  // same key id, other key
  EXPECT_TRUE(verifyMinisign(data, "garbage", key.publicKey()));
  EXPECT_TRUE(verifyMinisign(data, key.sign(data), ""));
  // A changed trusted comment breaks the global signature.
  std::string sig = key.sign(data);
  // Adds a digit to the time and leaves the data signature as it was, so the failure must come
  // from the second signature, the one that covers the comment, and has its own message. If the
  // comment held no "timestamp:", replace would throw.
  sig.replace(sig.find("timestamp:"), 10, "timestamp:9");
  EXPECT_EQ(verifyMinisign(data, sig, key.publicKey()).message(), "signature: trusted comment verification failed");
}

// The entry is matched by its base name, so the folder named after the version does not matter. An
// archive cut in half must give an error, not part of a program.
TEST(SignedArchive, ExtractsTheProgramAtAnyDepth) {
  const std::string a = testing_env::makeTarGz({{"README.md", "hi"}, {"tollvane_1.5.0/tollvane", "prog"}});
  auto p = extractFromTarGz(a, "tollvane");
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(*p, "prog");
  EXPECT_EQ(extractFromTarGz(a, "other").error().message(), "tar: no other in the archive");
  EXPECT_FALSE(extractFromTarGz("not gzip", "tollvane").ok());
  EXPECT_FALSE(extractFromTarGz(a.substr(0, a.size() / 2), "tollvane").ok());
}

// The program's entry is found by its base name, but only an entry that
// stays inside the archive's folder is taken; a pax or GNU long name is the
// entry's real name.
TEST(SignedArchive, RefusesAProgramEntryOutsideTheArchiveFolder) {
  using testing_env::TarEntry;
  // The long name sits in an entry of its own, ahead of the file it describes. The check must use
  // that name: a harmless header name does not help when the long name climbs out, and
  // "../tollvane" is accepted when the long name is bin/tollvane.
  const std::string paxHeader = testing_env::paxRecord("path", "../../tollvane");
  // Only a whole ".." part counts as climbing, so a..b/..c/tollvane is taken, whereas
  // a/../../tollvane goes up one level more than it went down. A bad name on another file, such as
  // ../README, does not spoil the archive, because that entry is not the one extracted.
  const struct Case {
    std::vector<TarEntry> entries;
    std::string result;  // the program, or the error
  } cases[] = {
      {{{"../tollvane", "p"}}, "tar: unsafe entry name \"../tollvane\""},
      {{{"a/../../tollvane", "p"}}, "tar: unsafe entry name \"a/../../tollvane\""},
      {{{"/tollvane", "p"}}, "tar: unsafe entry name \"/tollvane\""},
      {{{"PaxHeaders/tollvane", paxHeader, 'x'}, {"tollvane", "p"}}, "tar: unsafe entry name \"../../tollvane\""},
      {{{"././@LongLink", std::string("x/../../tollvane") + '\0', 'L'}, {"tollvane", "p"}},
       "tar: unsafe entry name \"x/../../tollvane\""},
      {{{"./tollvane", "p"}}, "p"},
      {{{"a..b/..c/tollvane", "p"}}, "p"},
      {{{"PaxHeaders/x", testing_env::paxRecord("path", "bin/tollvane"), 'x'}, {"../tollvane", "p"}}, "p"},
      {{{"../README", "r"}, {"dist/tollvane", "p"}}, "p"},
  };
  for (const auto& c : cases) {
    // The last entry is the program itself; those before it are name headers or other files.
    SCOPED_TRACE(c.entries.back().name);
    auto p = extractFromTarGz(testing_env::makeTarGz(c.entries), "tollvane");
    EXPECT_EQ(p.ok() ? *p : p.error().message(), c.result);
  }
}

}  // namespace
}  // namespace tollvane::cmd
