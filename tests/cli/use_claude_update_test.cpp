/*
 * Covers the check that runs before Claude is launched: find the installed version, look up the
 * newest, offer it, and update if the user agrees. The outside steps sit in ClaudeUpdateSlots as
 * replaceable functions. ClaudeUpdateCheck swaps them for counters and lists, while other tests
 * run the real ones against loopback servers and small shell scripts. Between launches the check
 * remembers its last fetch and last offer in a JSON file, which together with the clock decides
 * whether to fetch or ask again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>

#include "base/fs.h"
#include "base/json.h"
#include "cli/cmd/use/claude_update.h"
#include "fake_context.h"
#include "temp_env.h"
#include "tests/support/fake_service.h"
#include "tests/support/raw_conn.h"
#include "tests/tools/tools_test_util.h"

namespace tollvane::cmd {
namespace {

using testsupport::FakeReply;
namespace fs = std::filesystem;

TEST(ClaudeVersionText, TakesTheFirstThreeNumbers) {
  struct Case {
    std::string text;
    std::optional<std::string> version;
  } cases[] = {
      {"2.1.3 (Claude Code)\n", "2.1.3"},
      {"v2.1.3", "2.1.3"},
      {"12.1.3.4", "12.1.3"},
      {"claude 1.0.72-beta", "1.0.72"},
      {"build 1.2 then 3.4.5", "3.4.5"},
      {"no version here", std::nullopt},
      {"1.2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(claudeVersionIn(c.text), c.version) << c.text;
}

TEST(ClaudeUpdateOffer, VersionsAndTheTwelveHourWindow) {
  const std::int64_t now = 1765700000, hour = 3600;
  // Makes a cache saying that the version was offered the given number of seconds before now.
  auto offered = [&](const std::string& version, std::int64_t ago) {
    claudeUpdateCheckCache c;
    c.NotifiedVersion = version;
    c.LastNotifiedAt = now - ago;
    return std::optional<claudeUpdateCheckCache>(c);
  };
  // An offer needs both versions and a newer one available. The same version stays quiet for less
  // than 12 hours, so 11 hours hide it and exactly 12 show it again. An earlier offer of a
  // different version hides nothing. The last row needs a comparison by number, because as text
  // "2.1.10" sorts before "2.1.9".
  struct Case {
    std::string installed, newest;
    std::optional<claudeUpdateCheckCache> cache;
    bool offer;
  } cases[] = {
      {"2.1.3", "2.1.3", std::nullopt, false},
      {"2.1.3", "2.1.2", std::nullopt, false},
      {"2.1.3", "", std::nullopt, false},
      {"", "2.1.4", std::nullopt, false},
      {"2.1.3", "2.1.4", std::nullopt, true},
      {"2.1.3", "2.1.4", offered("2.1.4", 11 * hour), false},
      {"2.1.3", "2.1.4", offered("2.1.4", 12 * hour), true},
      {"2.1.3", "2.1.4", offered("2.1.3", hour), true},
      {"2.1.9", "2.1.10", std::nullopt, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(claudeUpdatePromptable(c.installed, c.newest, c.cache, now), c.offer) << c.installed << " " << c.newest;
  }
  claudeUpdateCheckCache old;
  old.CheckedAt = 5;
  old.LatestVersion = "2.1.0";
  old.NotifiedVersion = "2.1.0";
  // A failure moves just the time of the attempt: CheckedAt stays 5 while LastFetchAttemptAt
  // becomes 100, and the version learned earlier survives. The empty version passed along must not
  // replace it.
  const auto failed = recordClaudeUpdateFetch(old, "", base::Error::New("down"), 100);
  EXPECT_EQ(failed.CheckedAt, 5);
  EXPECT_EQ(failed.LastFetchAttemptAt, 100);
  EXPECT_EQ(failed.LatestVersion, "2.1.0");
  // Works without an earlier cache, as on a first launch.
  const auto fetched = recordClaudeUpdateFetch(std::nullopt, "2.1.4", {}, 100);
  EXPECT_EQ(fetched.CheckedAt, 100);
  EXPECT_EQ(fetched.LatestVersion, "2.1.4");
}

class ClaudeLatestVersion : public testing_env::TempConfigEnv {
 protected:
  testsupport::FakeService::Options plain() {
    testsupport::FakeService::Options o;
    o.defaults = false;
    return o;
  }
  testsupport::FakeService vendor_{plain()}, mirror_{plain()};
  testing_env::FakeContext f_{home_, "", true};
  // The order of the list is the order of trying: the vendor first, then the mirror. The URLs are
  // built on each call from the addresses of the two running servers.
  ClaudeUpdateSources sources() {
    ClaudeUpdateSources s;
    s.latestURLs = {vendor_.url() + "/claude-code-releases/latest", mirror_.url() + "/claude-code/latest"};
    s.fetchTimeout = std::chrono::milliseconds(2000);
    return s;
  }
};

TEST_F(ClaudeLatestVersion, SourcesInTurn) {
  // An HTTP error from the first source is no failure of the lookup as long as the next one
  // answers. The newline after the mirror's version is dropped.
  vendor_.route("GET", "/claude-code-releases/latest", FakeReply::Text("not found", 404));
  mirror_.route("GET", "/claude-code/latest", FakeReply::Text("2.1.4\n"));
  auto v = latestClaudeVersion(f_.ctx, sources());
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(*v, "2.1.4");

  // The body does end in a version, but behind 130 other characters, and is still reported as
  // invalid.
  vendor_.route("GET", "/claude-code-releases/latest", FakeReply::Text(std::string(130, 'x') + "9.9.9"));
  mirror_.route("GET", "/claude-code/latest", FakeReply::Text("<html>garbage</html>"));
  v = latestClaudeVersion(f_.ctx, sources());
  ASSERT_FALSE(v.ok());
  // When no source helps, the message names each one with its own reason, in the order tried and
  // separated by a newline.
  EXPECT_EQ(v.error().message(), "Claude Code latest-version lookup failed: " + sources().latestURLs[0] +
                                     ": latest-version endpoint returned an invalid version\n" +
                                     sources().latestURLs[1] + ": latest-version endpoint returned an invalid version");
  mirror_.route("GET", "/claude-code/latest", FakeReply::Text("gone", 503));
  v = latestClaudeVersion(f_.ctx, sources());
  ASSERT_FALSE(v.ok());
  EXPECT_NE(v.error().message().find("latest-version endpoint returned 503 Service Unavailable"), std::string::npos)
      << v.error().message();
}

TEST_F(ClaudeLatestVersion, AnUnreachableOrSilentSourceGivesWayToTheNext) {
  // Nothing accepts connections on this port, which stands for a source that fails at once. The
  // vendor route below plays the other kind, one that accepts the request and then stays silent.
  const testsupport::RefusingLoopbackPort refusing;
  const std::string closed = "http://" + refusing.address();
  // Holds back the vendor's reply until the lookup is over. The handler keeps its own copy of the
  // shared future, so it does not depend on this local variable.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  vendor_.route("GET", "/claude-code-releases/latest", [released](const testsupport::RecordedRequest&) {
    // Far longer than the fetch limit of 2 s, so the lookup has to give up by itself. The cap lets
    // the server thread finish even if the release never comes.
    released.wait_for(std::chrono::seconds(20));  // answers only after the test
    return FakeReply::Text("1.0.0");
  });
  mirror_.route("GET", "/claude-code/latest", FakeReply::Text("v2.2.0"));
  ClaudeUpdateSources s = sources();
  // The order is now refused, silent, working; the lookup has to get past both failures to reach
  // the mirror.
  s.latestURLs.insert(s.latestURLs.begin(), closed + "/claude-code-releases/latest");
  // The mirror must answer within it too: far above the moment it takes,
  // which a loaded machine can stretch.
  s.fetchTimeout = std::chrono::seconds(2);
  auto v = latestClaudeVersion(f_.ctx, s);
  // Comes before the assertions, because a failed ASSERT returns at once and would leave the
  // handler waiting while the servers are taken down.
  release.set_value();
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(*v, "2.2.0");
}

// The real steps end to end: the stand-in claude's version, the loopback
// release host and mirror, the picker's yes, and `claude update`.
TEST_F(ClaudeLatestVersion, TheRealStepsAgainstALoopbackReleaseHost) {
  testsupport::TempDir bin;
  // The script's folder comes first, so its claude is the one found; the system folders are there
  // for touch.
  f_.env.vars["PATH"] = bin.path().string() + ":/usr/bin:/bin";
  const fs::path ran = bin.path() / "update-ran";
  // Answers --version with an older release than the mirror offers. On update it creates a file,
  // the proof that the command ran.
  tools::testutil::writeScript(
      bin.path(), "claude",
      "case \"$1\" in --version) echo '2.1.3 (Claude Code)';; update) touch '" + ran.string() + "';; esac");
  vendor_.route("GET", "/claude-code-releases/latest", FakeReply::Text("garbage", 500));
  mirror_.route("GET", "/claude-code/latest", FakeReply::Text("2.1.4"));
  // A value of 1 here would end the check before anything is fetched.
  f_.env.vars.erase("TOLLVANE_NO_UPDATE_CHECK");
  // Index 0 is "Update now".
  f_.prompter.picks = {0};
  maybeNotifyClaudeUpdate(f_.ctx, "claude", defaultClaudeUpdateSlots(f_.ctx, sources()));
  EXPECT_EQ(f_.prompter.asked.size(), 1u);
  EXPECT_TRUE(fs::exists(ran)) << "claude update did not run";
  EXPECT_EQ(f_.err.str(), "");
  EXPECT_EQ(mirror_.requests("GET", "/claude-code/latest").size(), 1u);
}

// The whole check with its steps replaced: what it asked, fetched, saved and ran.
class ClaudeUpdateCheck : public testing_env::TempConfigEnv {
 protected:
  // The slots read the members below when they are called, not when they are set. A test can
  // therefore change installed_, latest_ or answer_ between two checks without setting the slots
  // again.
  void SetUp() override {
    TempConfigEnv::SetUp();
    f_.env.vars.erase("TOLLVANE_NO_UPDATE_CHECK");
    slots_.interactive = [] { return true; };
    slots_.installedVersion = [this] { return installed_; };
    slots_.latestVersion = [this] {
      // Counted before the result is known, so failed fetches are included.
      ++fetches_;
      return latest_;
    };
    slots_.prompt = [this](const std::string& a, const std::string& b) {
      prompts_.push_back(a + " -> " + b);
      return answer_;
    };
    slots_.officialUpdate = [this] {
      calls_.push_back("official");
      return official_;
    };
    slots_.mirrorUpdate = [this] {
      calls_.push_back("mirror");
      return mirror_;
    };
    slots_.reportError = [this](const base::Error& e) { reports_.push_back(e.message()); };
  }
  // One call stands for one launch.
  void check(const std::string& name = "claude") { maybeNotifyClaudeUpdate(f_.ctx, name, slots_); }
  // Moves the fake clock, so hours pass without waiting.
  void advance(std::chrono::seconds s) { f_.clock.at += s; }
  // Needs a check that has already saved the file.
  base::ojson cache() { return *base::parseJSON(base::readFile(configDir_ / "claude_update_check.json").value_or("")); }

  testing_env::FakeContext f_{home_, "", true};
  ClaudeUpdateSlots slots_;
  base::Result<std::string> installed_ = std::string("2.1.3");
  base::Result<std::string> latest_ = std::string("2.1.4");
  // By default the user answers "remind me later".
  base::Result<bool> answer_ = false;
  ClaudeUpdateRun official_;
  // A default-made Error means success, so both updaters succeed unless a test sets something
  // else.
  base::Error mirror_;
  int fetches_ = 0;
  std::vector<std::string> prompts_, calls_, reports_;
};

// The tool name is compared without regard to case but as a whole, so "claude-code" is left out.
// Of the values tried for the variable, "1" alone turns the check off: with "true", "yes" and "0"
// three more fetches bring the count from 3 to 6.
TEST_F(ClaudeUpdateCheck, RunsOnlyForClaudeOnAConsoleUnlessTurnedOff) {
  for (const char* name : {"claude", "Claude", "CLAUDE"}) check(name);
  EXPECT_EQ(fetches_, 3);
  for (const char* name : {"codex", "claude-code", ""}) check(name);
  EXPECT_EQ(fetches_, 3);
  f_.env.vars["TOLLVANE_NO_UPDATE_CHECK"] = "1";
  check();
  EXPECT_EQ(fetches_, 3);
  for (const char* v : {"true", "yes", "0"}) {
    f_.env.vars["TOLLVANE_NO_UPDATE_CHECK"] = v;
    check();
  }
  EXPECT_EQ(fetches_, 6);
  slots_.interactive = [] { return false; };
  check();
  // The installed version is asked first. If that fails there is nothing to compare with, and the
  // network is left alone.
  installed_ = base::Error::New("claude --version timed out");
  slots_.interactive = [] { return true; };
  check();
  EXPECT_EQ(fetches_, 6) << "no fetch without an installed version";
}

TEST_F(ClaudeUpdateCheck, OffersANewerVersionOncePerTwelveHours) {
  check();
  ASSERT_EQ(prompts_, std::vector<std::string>{"2.1.3 -> 2.1.4"});
  EXPECT_TRUE(calls_.empty()) << "remind me later runs nothing";
  // Taken from the fake clock, so the saved times can be compared exactly.
  const std::int64_t t0 = std::chrono::duration_cast<std::chrono::seconds>(f_.clock.at.time_since_epoch()).count();
  // The dumped text is compared, so an extra or a missing key fails the test as well. All three
  // times are equal because fetch and offer happened in one launch.
  EXPECT_EQ(cache().dump(), base::ojson({{"checked_at", t0},
                                         {"last_fetch_attempt_at", t0},
                                         {"latest_version", "2.1.4"},
                                         {"notified_version", "2.1.4"},
                                         {"last_notified_at", t0}})
                                .dump());
  struct stat st {};
  ASSERT_EQ(::stat((configDir_ / "claude_update_check.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  advance(std::chrono::hours(11));
  check();
  EXPECT_EQ(prompts_.size(), 1u);
  // 11 + 1 hours since the offer: the limit itself already counts as elapsed.
  advance(std::chrono::hours(1));
  check();
  EXPECT_EQ(prompts_.size(), 2u);
  // Differs from the remembered 2.1.4, so the quiet period does not apply to it.
  latest_ = std::string("2.1.5");
  check();
  EXPECT_EQ(prompts_.back(), "2.1.3 -> 2.1.5") << "a newer version is offered at once";
  latest_ = std::string("2.1.3");
  check();
  EXPECT_EQ(prompts_.size(), 3u) << "same version: nothing to offer";
  EXPECT_EQ(fetches_, 5) << "a successful fetch on every launch";
}

TEST_F(ClaudeUpdateCheck, AFailedFetchQuietsTheNetworkForAnHour) {
  check();  // remembers 2.1.4
  latest_ = base::Error::New("Claude Code latest-version lookup failed: offline");
  // Past the 12 hours of the offer, so a missing prompt could be blamed on the failed fetch alone.
  advance(std::chrono::hours(13));
  check();
  EXPECT_EQ(fetches_, 2);
  EXPECT_EQ(prompts_.size(), 2u) << "the remembered newest version is still offered";
  advance(std::chrono::minutes(59));
  check();
  EXPECT_EQ(fetches_, 2) << "within the hour after a failure nothing is fetched";
  // Exactly 60 minutes after the failure, at which point fetching is allowed again.
  advance(std::chrono::minutes(1));
  check();
  EXPECT_EQ(fetches_, 3);
  // Broken cache files count as none.
  for (const char* text : {"not json", "[1]", "{\"checked_at\":\"x\"}", ""}) {
    // The clock stands still and the last fetch failed just now, so an intact cache would hold the
    // next one back. Each broken text wipes that memory, and four more fetches make 7.
    std::ofstream(configDir_ / "claude_update_check.json") << text;
    check();
  }
  EXPECT_EQ(fetches_, 7);
}

TEST_F(ClaudeUpdateCheck, UpdatesOfficiallyThenThroughTheMirror) {
  answer_ = true;
  // The mirror is tried after an ordinary failure of the official updater. After an interrupt it
  // is not, because the user asked to stop. A report appears when the update as a whole failed,
  // and then names both causes if both were tried.
  struct Case {
    std::string name;
    std::string officialErr;  // empty: the updater succeeds
    bool interrupted;
    std::string mirrorErr;
    std::vector<std::string> calls;
    std::string report;
  } cases[] = {
      {"official succeeds", "", false, "", {"official"}, ""},
      {"mirror takes over", "exit status 1", false, "", {"official", "mirror"}, ""},
      {"both fail",
       "exit status 1",
       false,
       "install claude: exit status 22",
       {"official", "mirror"},
       "official Claude Code update failed (exit status 1); mirror fallback failed: install claude: exit status 22"},
      {"interrupted: no mirror",
       "signal: interrupt",
       true,
       "",
       {"official"},
       "Claude Code update interrupted: signal: interrupt"},
  };
  for (const auto& c : cases) {
    calls_.clear();
    reports_.clear();
    // Clears the interrupted flag and the error left by the row before.
    official_ = {};
    if (!c.officialErr.empty()) official_.err = base::Error::New(c.officialErr);
    official_.interrupted = c.interrupted;
    mirror_ = c.mirrorErr.empty() ? base::Error{} : base::Error::New(c.mirrorErr);
    // The version offered is the same in all rows; without 12 hours between them the later ones
    // would not be asked at all.
    advance(std::chrono::hours(12));
    check();
    EXPECT_EQ(calls_, c.calls) << c.name;
    EXPECT_EQ(reports_, c.report.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.report}) << c.name;
  }
  f_.err.str("");
  // The text promises that Claude is launched anyway, so a failed update does not stop the launch.
  reportClaudeUpdateError(f_.ctx, base::Error::New("x"));
  EXPECT_EQ(f_.err.str(), "Claude Code update failed (x); launching Claude anyway.\n");
}

TEST_F(ClaudeUpdateCheck, ThePickerOffersUpdateNowFirst) {
  // Index 1 is "Remind me later", which comes back as a plain false and not as an error.
  f_.prompter.picks = {1};
  auto later = promptClaudeUpdate(f_.ctx, "2.1.3", "2.1.4");
  ASSERT_TRUE(later.ok());
  EXPECT_FALSE(*later);
  ASSERT_EQ(f_.prompter.asked.size(), 1u);
  EXPECT_EQ(f_.prompter.asked[0],
            "A new Claude Code version is available: 2.1.3 → 2.1.4\nWhat would you like to do? | Update now | Remind "
            "me later");
  EXPECT_EQ(f_.prompter.preselected[0], 0);
  f_.prompter.picks = {0};
  EXPECT_TRUE(*promptClaudeUpdate(f_.ctx, "2.1.3", "2.1.4"));
  // The one pick was used up by the call above, and the fake picker now acts as if cancelled. That
  // is an error, distinct from choosing to be reminded later.
  EXPECT_FALSE(promptClaudeUpdate(f_.ctx, "2.1.3", "2.1.4").ok()) << "a cancelled picker";
}

TEST_F(ClaudeUpdateCheck, TheMirrorUpdateShowsTheExactCommandFirst) {
  // Makes the install succeed, so the returned Error is empty and tests as false.
  f_.launcher.installResult = base::Error{};
  ASSERT_FALSE(runClaudeMirrorUpdate(f_.ctx));
  EXPECT_EQ(f_.launcher.installs, std::vector<std::string>{"claude"});
  // Taken from the tool's own entry, so the expected text follows when the install command
  // changes.
  const std::string cmd = tools::InstallCommand(**tools::Lookup("claude"));
  EXPECT_EQ(f_.out.str(),
            "Claude Code's own updater failed; reinstalling it with its install command:\n  " + cmd + "\n");
}

// The real `claude --version` and `claude update` runs, with a stand-in claude.
class ClaudeUpdateProcess : public ::testing::Test {
 protected:
  // env_ is built from this folder and the home below, which therefore have to be declared before
  // it.
  testsupport::TempDir bin_;
  testsupport::TempHome home_;
  // The stand-in is found on the launch's PATH only.
  const tools::LaunchEnv env_ =
      tools::launchEnvOf({{"PATH", bin_.path().string() + ":/usr/bin:/bin"}, {"HOME", home_.home().string()}});
  testing_env::RecordingProcesses procs_;
};

TEST_F(ClaudeUpdateProcess, InstalledVersionFromTheProgram) {
  tools::testutil::writeScript(bin_.path(), "claude", "echo '2.1.3 (Claude Code)'");
  auto v = installedClaudeVersion(procs_, env_, std::chrono::milliseconds(2500));
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(*v, "2.1.3");
  // The program ends well but prints no version, so the output itself is the error.
  tools::testutil::writeScript(bin_.path(), "claude", "echo 'Claude Code' >&2");
  v = installedClaudeVersion(procs_, env_, std::chrono::milliseconds(2500));
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().message(), "unrecognized Claude Code version output");
  // A readable version does not count when the program exits with a failure.
  tools::testutil::writeScript(bin_.path(), "claude", "echo 2.1.3; exit 3");
  EXPECT_FALSE(installedClaudeVersion(procs_, env_, std::chrono::milliseconds(2500)).ok());
  // exec turns the shell into sleep, so ending the process leaves no child behind. 30 s against a
  // limit of 100 ms makes sure that the timeout decides.
  tools::testutil::writeScript(bin_.path(), "claude", "exec sleep 30");
  v = installedClaudeVersion(procs_, env_, std::chrono::milliseconds(100));
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().message(), "claude --version timed out");
}

TEST_F(ClaudeUpdateProcess, CtrlCDuringTheUpdateEndsItWithoutTheMirror) {
  // The stand-in interrupts its parent as a terminal's Ctrl-C would, then
  // waits to be ended.
  tools::testutil::writeScript(bin_.path(), "claude", "[ \"$1\" = update ] || exit 9\nkill -INT $PPID\nexec sleep 30");
  // The script's parent is this test process, so the signal arrives here. It has to be caught
  // while the command runs, as SIGINT would otherwise end the whole test program.
  ClaudeUpdateRun run = runClaudeUpdateCommand(procs_, env_);
  EXPECT_TRUE(run.interrupted);
  ASSERT_TRUE(run.err);

  ClaudeUpdateSlots slots;
  int mirrors = 0;
  slots.officialUpdate = [this] { return runClaudeUpdateCommand(procs_, env_); };
  slots.mirrorUpdate = [&] {
    ++mirrors;
    return base::Error{};
  };
  base::Error e = runClaudeUpdate(slots);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message().rfind("Claude Code update interrupted: ", 0), 0u) << e.message();
  EXPECT_EQ(mirrors, 0);

  // Exits with 0 for the argument update and with 9 for anything else. The second run must also be
  // free of the interrupt seen by the first.
  tools::testutil::writeScript(bin_.path(), "claude", "[ \"$1\" = update ] && exit 0; exit 9");
  run = runClaudeUpdateCommand(procs_, env_);
  EXPECT_FALSE(run.err);
  EXPECT_FALSE(run.interrupted);
}

}  // namespace
}  // namespace tollvane::cmd
