// `version update` and the start-up update prompt in the built program,
// against a fake release host on 127.0.0.1; the signed self-replacement of a
// copy of the built program.
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/json.h"
#include "base/platform/os.h"
#include "base/platform/process.h"
#include "cli/cmd/version/upgrade.h"
#include "tests/cli/fake_context.h"
#include "tests/cli/version_release_fixture.h"
#include "tests/support/fake_service.h"
#include "tests/support/program_runner.h"
#include "tests/support/tmux_pane.h"

namespace tollvane::cmd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::FakeReply;

// Points the program's release addresses at the fake service and learns the built program's own
// version, from which the tests make tags that are newer, equal or older. Some tests run the
// program as a process; the replacement tests call the upgrade function inside the test instead,
// where hooks can name the file to replace and the key to check against.
class VersionUpdateE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    runner.setEnv("NO_PROXY", "127.0.0.1")
        .setEnv("TOLLVANE_RELEASE_REPO_WEB", svc_.url() + "/web")
        .setEnv("TOLLVANE_RELEASE_REPO_API", svc_.url() + "/api");
    // The output stays in a named variable because the match below refers into its text until
    // version_ has copied it.
    auto v = runBin({"-v"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(v.out, m, std::regex("^tollvane (\\S+) ")));
    version_ = m[1];
    // The tests use "v" + version_ as a release tag, so they need a build with a numbered version.
    ASSERT_NE(version_, "dev");
  }
  // Publishes `tag` as the newest release: the answer is a redirect with no body, so the tag can
  // be learned only from the end of Location. A later call replaces the answer.
  void latest(const std::string& tag) {
    FakeReply r;
    r.status = 302;
    r.headers.push_back({"Location", svc_.url() + "/web/releases/tag/" + tag});
    svc_.route("GET", "/web/releases/latest", r);
  }
  // `bin` takes the place of argv[0], so the same environment can run the built program or a copy
  // of it.
  platform::Captured runBin(std::vector<std::string> args, const std::string& bin = TOLLVANE_BIN) {
    platform::SpawnOptions opt = runner.options(std::move(args));
    opt.argv[0] = bin;
    return runner.runWith(opt);
  }

  testsupport::ProgramRunner runner{TOLLVANE_BIN, {.service = {.defaults = false}}};
  testsupport::FakeService& svc_ = runner.service();
  std::string version_;
};

TEST_F(VersionUpdateE2E, CheckAnswersThroughTheExitStatus) {
  struct Case {
    std::string tag;  // empty: no release published
    // A newer tag gives 1; the same version and an older tag both give 0, as there is nothing to
    // update to; a failed lookup gives 2.
    int status;
  } cases[] = {{"v999.0.0", 1}, {"v" + version_, 0}, {"v0.0.0", 0}, {"", 2}};
  for (const auto& c : cases) {
    if (c.tag.empty()) svc_.removeRoute("GET", "/web/releases/latest");
    else latest(c.tag);
    auto r = runBin({"version", "update", "--check"});
    EXPECT_EQ(r.status.shellStatus(), c.status) << c.tag;
    EXPECT_EQ(r.out, "");
    // With status 0 or 1 nothing is printed at all, so a script has only the status to go by.
    EXPECT_EQ(r.err, c.status == 2 ? "could not check latest version: no public release tagged yet\n" : "") << c.tag;
  }
}

// The help of --check lists every status it ends with, the lookup's failure
// (no network, no release) included.
TEST_F(VersionUpdateE2E, CheckHelpListsEveryStatus) {
  auto r = runBin({"version", "update", "--help"});
  EXPECT_EQ(r.status.shellStatus(), 0);
  // The help text arrives on standard error, although the status is 0.
  EXPECT_NE(r.err.find("exit 0 if up-to-date, 1 if a newer version exists, 2 if the latest version could not be "
                       "checked (the reason on standard error); no other output"),
            std::string::npos)
      << r.err;
}

TEST_F(VersionUpdateE2E, OutcomesOfThePlainCommand) {
  latest("v" + version_);
  auto r = runBin({"version", "update"});
  EXPECT_EQ(r.status.shellStatus(), 0);
  EXPECT_EQ(r.out, "\ntollvane " + version_ + " — up to date.\n");

  // The running version is now above the newest tag, which is reported as a pre-release and not as
  // an error.
  latest("v0.0.0");
  r = runBin({"version", "update"});
  EXPECT_EQ(r.status.shellStatus(), 0);
  EXPECT_NE(r.out.find("You're running a pre-release: " + version_ + " (latest tag: v0.0.0)"), std::string::npos);

  svc_.removeRoute("GET", "/web/releases/latest");
  r = runBin({"version", "update"});
  // The same failed lookup that gives 2 under --check is an ordinary error with status 1 here.
  EXPECT_EQ(r.status.shellStatus(), 1);
  EXPECT_EQ(r.err, "Error: check latest version: no public release tagged yet\n");
}

TEST_F(VersionUpdateE2E, DryRunOfTheInstallScriptCopyChangesNothing) {
  latest("v999.0.0");
  // The release notes come from the API address, apart from the tag lookup. The "- things" line of
  // the body should appear as a bullet in the output.
  svc_.route("GET", "/api/releases/latest",
             FakeReply::JSON({{"tag_name", "v999.0.0"}, {"body", "## New\n- things"}, {"html_url", "https://h/r"}}));
  // The copy lies in HOME's .local/bin, the place for which the run is expected to name the
  // install script as the method.
  const fs::path bin = runner.home() / ".local" / "bin" / "tollvane";
  fs::create_directories(bin.parent_path());
  fs::copy_file(TOLLVANE_BIN, bin);
  const auto before = base::readFile(bin);
  auto r = runBin({"version", "update", "--dry-run"}, bin.string());
  EXPECT_EQ(r.status.shellStatus(), 0) << r.err;
  EXPECT_NE(r.out.find("Update available: " + version_ + " → v999.0.0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  • things\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Install method:   install script (dl.tollvane.ai)\n\n  " + svc_.url() +
                       "/web/releases/download/v999.0.0/" +
                       releaseAssetNameFor(platform::currentOS(), platform::currentArch())),
            std::string::npos)
      << r.out;
  // The archive's address is printed but must not be fetched in a dry run.
  EXPECT_EQ(svc_.count("GET", "/web/releases/download/v999.0.0/" +
                                  releaseAssetNameFor(platform::currentOS(), platform::currentArch())),
            0u);
  // The two fallbacks differ on purpose: if neither read worked, "" against "?" would still fail
  // the comparison.
  EXPECT_EQ(base::readFile(bin).value_or(""), before.value_or("?"));
  EXPECT_FALSE(fs::exists(bin.string() + ".old"));
}

// The real replacement: a copy of the built program is replaced by the
// program in a signed archive, which then runs; tampering leaves it
// untouched.
TEST_F(VersionUpdateE2E, SignedArchiveReplacesACopyOfTheProgram) {
  const fs::path bin = runner.root() / "bin" / "tollvane";
  fs::create_directories(bin.parent_path());
  fs::copy_file(TOLLVANE_BIN, bin);
  const std::string oldBytes = base::readFile(bin).value_or("");
  // The new program is a short script whose version line cannot be mistaken for the built
  // program's, so running the file later shows which of the two is in place.
  const std::string newBytes = "#!/bin/sh\necho \"tollvane 999.0.0 (commit new)\"\n";
  const std::string archive = testing_env::makeTarGz({{"tollvane", newBytes}, {"LICENSE", "text"}});
  testing_env::MinisignKey key;
  const std::string asset = releaseAssetNameFor(platform::currentOS(), platform::currentArch());
  const std::string path = "/web/releases/download/v999.0.0/" + asset;

  // The upgrade runs in the test process with this context. It has its own variables, so the
  // release address set on the runner has to be given again.
  testing_env::FakeContext f;
  f.env.vars["TOLLVANE_RELEASE_REPO_WEB"] = svc_.url() + "/web";
  // Without this hook the program to replace would not be the copy; the next one makes the test's
  // own key the one signatures are checked against.
  f.ctx.hooks.update.executable = [&] { return bin.string(); };
  f.ctx.hooks.update.signingKey = [&] { return key.publicKey(); };

  // A tampered archive and a signature of another key leave the program alone.
  std::string tampered = archive;
  // XOR with a nonzero value always changes the byte, and the length stays the same, so only the
  // content differs from what was signed.
  tampered[tampered.size() / 2] ^= 0x55;
  svc_.route("GET", path, FakeReply::Text(tampered));
  svc_.route("GET", path + ".minisig", FakeReply::Text(key.sign(archive)));
  // The function returns an error object that is true when the upgrade failed, so EXPECT_TRUE here
  // means refused.
  EXPECT_TRUE(runInstallScriptUpgrade(f.ctx, false, "v999.0.0"));
  svc_.route("GET", path, FakeReply::Text(archive));
  // The archive is intact again and the signature fits it, but a newly made key signed it, not the
  // one the hook gives out.
  svc_.route("GET", path + ".minisig", FakeReply::Text(testing_env::MinisignKey().sign(archive)));
  EXPECT_TRUE(runInstallScriptUpgrade(f.ctx, false, "v999.0.0"));
  EXPECT_EQ(base::readFile(bin).value_or(""), oldBytes);
  // No .old file means that the refused upgrades did not get as far as setting the current program
  // aside.
  EXPECT_FALSE(fs::exists(bin.string() + ".old"));

  // Only the signature changes from the refused attempt before; it now comes from the expected key
  // and names the release tag too.
  svc_.route("GET", path + ".minisig", FakeReply::Text(key.signRelease(archive, "v999.0.0")));
  base::Error e = runInstallScriptUpgrade(f.ctx, false, "v999.0.0");
  ASSERT_FALSE(e) << e.message();
  EXPECT_NE(f.out.str().find("Done. Run `tollvane version` to confirm.\n"), std::string::npos);
  EXPECT_EQ(base::readFile(bin).value_or(""), newBytes);
  // The replaced program is kept whole under .old, so both files are compared byte for byte.
  EXPECT_EQ(base::readFile(bin.string() + ".old").value_or(""), oldBytes);
  EXPECT_EQ(fs::status(bin).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  auto r = runBin({"-v"}, bin.string());
  EXPECT_EQ(r.status.shellStatus(), 0);
  EXPECT_EQ(r.out, "tollvane 999.0.0 (commit new)\n");
  // rfind with position 0 can match only at the start, so a result of 0 means the output begins
  // with this text.
  r = runBin({"-v"}, bin.string() + ".old");
  EXPECT_EQ(r.out.rfind("tollvane " + version_ + " (commit ", 0), 0u) << "the kept program still runs: " << r.out;
}

// A feed that names a new tag but serves an old release (correctly signed,
// its signature naming the old tag), an older release under its own tag, and
// a signed archive whose program entry climbs out of its folder: each is
// refused and the installed program stays byte for byte what it was.
TEST_F(VersionUpdateE2E, RollbacksAndEscapingEntriesLeaveTheProgramAlone) {
  const fs::path bin = runner.root() / "rollback" / "tollvane";
  fs::create_directories(bin.parent_path());
  fs::copy_file(TOLLVANE_BIN, bin);
  const std::string oldBytes = base::readFile(bin).value_or("");
  const std::string oldRelease = testing_env::makeTarGz({{"tollvane", "#!/bin/sh\necho \"tollvane 0.0.1\"\n"}});
  // Unpacked as named, this entry would land beside the extraction folder instead of in it.
  const std::string escaping = testing_env::makeTarGz({{"../tollvane", "#!/bin/sh\necho \"tollvane 999.0.0\"\n"}});
  testing_env::MinisignKey key;
  const std::string asset = releaseAssetNameFor(platform::currentOS(), platform::currentArch());

  testing_env::FakeContext f;
  f.env.vars["TOLLVANE_RELEASE_REPO_WEB"] = svc_.url() + "/web";
  f.ctx.hooks.update.executable = [&] { return bin.string(); };
  f.ctx.hooks.update.signingKey = [&] { return key.publicKey(); };
  // Gives the upgrade the built program's version as the running one, against which v0.0.1 counts
  // as older.
  f.ctx.hooks.update.resolve = [&] { return version::Resolved{version_, "running"}; };
  // Each case has one reason to be refused. In the first the signed tag differs from the requested
  // one; in the second both agree but the release is older; in the third tag and signature fit and
  // only the entry's path is wrong.
  const struct Case {
    std::string tag, archive, signedTag;
  } cases[] = {
      {"v999.0.0", oldRelease, "v0.0.1"}, {"v0.0.1", oldRelease, "v0.0.1"}, {"v999.0.0", escaping, "v999.0.0"}};
  for (const auto& c : cases) {
    const std::string path = "/web/releases/download/" + c.tag + "/" + asset;
    // The first and third cases share a path, so the routes are set again in each round, right
    // before the upgrade that reads them.
    svc_.route("GET", path, FakeReply::Text(c.archive));
    svc_.route("GET", path + ".minisig", FakeReply::Text(key.signRelease(c.archive, c.signedTag)));
    EXPECT_TRUE(runInstallScriptUpgrade(f.ctx, false, c.tag)) << c.tag << " signed as " << c.signedTag;
    EXPECT_EQ(base::readFile(bin).value_or(""), oldBytes);
    EXPECT_FALSE(fs::exists(bin.string() + ".old"));
  }
  auto r = runBin({"-v"}, bin.string());
  EXPECT_EQ(r.out.rfind("tollvane " + version_ + " (commit ", 0), 0u) << r.out;
}

TEST_F(VersionUpdateE2E, StartupPromptOnARealTerminal) {
  if (!platform::lookPath("tmux")) GTEST_SKIP() << "tmux is not installed";
  latest("v999.0.0");
  testsupport::TmuxPane pane(runner.root());
  // The variable turns the prompt off, as the end of this test shows, so it must be absent for the
  // first two starts.
  runner.setEnv("TERM", "xterm-256color").unsetEnv("TOLLVANE_NO_UPDATE_CHECK");
  // No credentials are written in this test, so the command ends with "not logged in" and status
  // 1. That end shows that the command itself ran after the prompt.
  const std::string cmd = runner.commandLine("checkin claim") + "; echo EXIT=$?; sleep 30";
  pane.start(cmd, 100, 30);
  ASSERT_TRUE(pane.waitFor("A new version of tollvane is available: " + version_ + " → v999.0.0"));
  ASSERT_TRUE(pane.waitFor("Skip this version"));
  // Text on the screen does not yet mean that the program is reading keys, so the test waits for
  // that before it types.
  ASSERT_TRUE(pane.waitForKeyReader());
  // Two steps down from the first entry reach "Skip this version"; the skipped_version read below
  // confirms the choice.
  pane.keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(pane.waitFor("EXIT=1"));
  EXPECT_NE(pane.screen().find("not logged in"), std::string::npos) << pane.screen();
  auto cache = base::parseStrict(base::readFile(runner.configDir() / "update_check.json").value_or(""));
  ASSERT_TRUE(cache.ok());
  EXPECT_EQ((*cache)["skipped_version"], "v999.0.0");

  // Skipped: the next start runs the command straight away.
  pane.start(cmd, 100, 30);
  ASSERT_TRUE(pane.waitFor("EXIT=1"));
  EXPECT_EQ(pane.screen().find("A new version"), std::string::npos) << pane.screen();

  // Scripts (no terminal) and the off switch never see it.
  latest("v1000.0.0");
  runner.setEnv("TOLLVANE_NO_UPDATE_CHECK", "1");
  auto r = runBin({"checkin", "claim"});
  EXPECT_EQ(r.out.find("A new version"), std::string::npos);
  // The command line is built anew because `cmd` was made before the switch was set.
  pane.start(runner.commandLine("checkin claim") + "; echo EXIT=$?; sleep 30", 100, 30);
  ASSERT_TRUE(pane.waitFor("EXIT=1"));
  EXPECT_EQ(pane.screen().find("A new version"), std::string::npos) << pane.screen();
}

}  // namespace
}  // namespace tollvane::cmd
