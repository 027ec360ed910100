// benchmark_run, cancel, catalogue and upload through the dispatcher's
// bodies with a fake client script as the sidecar and real git: the whole
// run, the cancelled run that leaves nothing behind, the preparation's
// codes, the one-run claim and the upload's guards.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <thread>

#include "base/platform/process.h"
#include "desktop/src/benchmark/commands.h"
#include "desktop/src/benchmark/run_folder.h"
#include "desktop/src/shell/dispatcher.h"
#include "tests/desktop/benchmark_fixtures.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop::benchmark {
namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;

// The fake client: answers the status and catalogue, and as the agent edits
// the clone the way an agent would, driven by the model name.
constexpr const char* kFakeClient = R"SH(
case "$1" in
  auth)
    if [ -f "$STATE/signed-out" ]; then echo '{"version":1,"signed_in":false}'; exit 0; fi
    echo '{"version":1,"signed_in":true,"user_id":7,"api_base":"https://api.example.com"}' ;;
  desktop-benchmark-catalog)
    cat "$STATE/catalog"; exit "$(cat "$STATE/catalog-exit" 2>/dev/null || echo 0)" ;;
  desktop-benchmark-upload)
    head -n 1 > "$STATE/frame"; cat "$STATE/upload-answer" ;;
  desktop-benchmark-agent)
    echo $$ >> "$STATE/agents"
    case "$5" in
      edit)
        printf 'package main\n\nfunc Added() int { return 1 }\n' > added.go
        echo '{"type":"item.started","item":{"id":"1","type":"command_execution","command":"go test"}}'
        echo '{"type":"item.completed","item":{"id":"1","type":"command_execution","exit_code":0}}'
        echo '{"usage":{"input_tokens":120,"output_tokens":40},"total_cost_usd":0.02}' ;;
      nothing) ;;
      hang)
        setsid sleep 600 & echo $! >> "$STATE/agents"
        sleep 600 ;;
      tree)
        sleep 600 & echo $! >> "$STATE/agents"
        (sleep 600 & echo $! >> "$STATE/agents"; wait) &
        setsid sleep 600 & echo $! >> "$STATE/agents"
        sleep 600 ;;
      daemons|daemons-hang)
        # A daemon that started a session of its own, and one of a double
        # fork (a session of its own, then a child of that left behind):
        # neither is in the agent's tree or group once their parents end.
        # Each writes its pid from inside its new session.
        export D="$STATE/daemons.$$"
        setsid sh -c 'echo $$ >> "$D"; exec sleep 600' </dev/null >/dev/null 2>&1 &
        sh -c 'setsid sh -c "sleep 600 </dev/null >/dev/null 2>&1 & echo \$! >> \"\$D\"" &'
        while [ "$(cat "$D" 2>/dev/null | wc -l)" -lt 2 ]; do sleep 0.02; done
        if [ "$5" = daemons-hang ]; then sleep 600; fi ;;
      fail)
        echo '{"type":"system","subtype":"init"}'
        printf 'Error: \033[31mmodel %s is not available\033[0m\n' "$5" >&2
        echo 'Authorization: Bearer abcdefghijklmnop' >&2
        exit 4 ;;
    esac ;;
esac
)SH";

// Members are built in the order written and destroyed in reverse: `dir` has to stand before
// `repo`, which is a path inside it, and `env` goes first at the end, while the folder its
// variables point into still exists. Each test gets its own fixture, so claims, sign-in state,
// emitted events and repository are not shared between tests.
struct BenchmarkRunCommand : ::testing::Test {
  TempDir dir;
  desktop::testing::SidecarApp app;
  ManagedStates states;
  std::filesystem::path repo = dir / "repo";
  // Built in SetUp once git is known to be there; it stays null when the test is skipped.
  std::unique_ptr<testsupport::ScopedEnv> env;

  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test's body is then not run, so nothing below has to
    // cope with a missing repository.
    if (!find_git()) GTEST_SKIP() << "git is not installed";
    std::filesystem::create_directories(dir / "state");
    std::filesystem::create_directories(dir / "tmp");
    // The fake client finds this folder through $STATE: tests put files there to steer its
    // answers, and the script writes the pids of what it starts there.
    env = std::make_unique<testsupport::ScopedEnv>("STATE", (dir / "state").string());
    // A temporary folder of this test's own, so that the checks below see
    // only this run's folders.
    env->set("TMPDIR", (dir / "tmp").string());
    // The graders run the real `go test`, whose build cache would otherwise
    // stay in the home folder (~/.cache/go-build).
    env->set("GOCACHE", (dir / "go-cache").string());
    app.program = desktop::testing::writeScript(dir / "client", kFakeClient);
    // A module with one passing test, committed, so that a run finds `go test ./...` as its grader
    // and an untouched clone passes it.
    testing::makeRepo(repo, {{"go.mod", "module example.com/m\n\ngo 1.19\n"},
                             {"main.go", "package main\n\nfunc main() {}\n"},
                             {"main_test.go", "package main\n\nimport \"testing\"\n\nfunc TestOk(t *testing.T) {}\n"}});
  }
  // Builds a valid request that tests then alter one field at a time. The blanks around the run id
  // are deliberate: events must carry it trimmed. The default of 60 seconds lies above the
  // 30-second floor.
  ojson request(std::vector<std::pair<std::string, std::string>> cands, std::uint64_t timeout = 60) {
    ojson r = ojson::object();
    r["run_id"] = " req-1 ";
    r["repository"] = repo.string();
    r["task"] = "Add a function.";
    r["candidates"] = ojson::array();
    // The position in `cands` becomes the event's `candidate_index`, and the model name picks what
    // the fake agent does.
    for (const auto& [h, m] : cands) r["candidates"].push_back(ojson{{"harness", h}, {"model", m}});
    r["timeout_seconds"] = timeout;
    return r;
  }
  base::Result<ojson> run(const ojson& req) { return benchmark_run(app, states.benchmarkRuns, states.auth, req); }
  std::vector<ojson> events() {
    // Copies the payloads under the lock that guards `emitted`, so a caller can walk the result
    // without holding it.
    std::lock_guard l(app.emitLock);
    std::vector<ojson> out;
    for (const auto& e : app.emitted) out.push_back(e.payload);
    return out;
  }
  // The pids of the daemons the agents in "daemons" mode left, once `agents`
  // of them have started theirs.
  std::vector<int> daemonPids(std::size_t agents) {
    std::vector<int> out;
    const auto until = Clock::now() + 60s;
    for (;;) {
      // Each pass starts again from nothing, because a file read half-written in one pass would
      // otherwise add its pids twice. On the deadline it returns what it has, so callers must
      // check the count: two agents with two daemons each make 4.
      out.clear();
      std::size_t done = 0;
      for (const auto& e : std::filesystem::directory_iterator(dir / "state")) {
        // `rfind(prefix, 0) == 0` can only match at position 0, which makes it a starts-with test.
        if (e.path().filename().string().rfind("daemons.", 0) != 0) continue;
        auto pids = testing::waitForLines(e.path(), 0);
        if (pids.size() >= 2) ++done;
        out.insert(out.end(), pids.begin(), pids.end());
      }
      if (done >= agents || Clock::now() > until) return out;
      std::this_thread::sleep_for(20ms);
    }
  }
  // The snapshots' private folders anywhere below the temporary folder.
  std::vector<std::filesystem::path> snapshotFolders() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // The error code is passed to both the constructor and the increment because a run may delete
    // folders during the walk. An error then ends the walk with what was found so far instead of
    // throwing, and a caller that polls simply looks again.
    for (std::filesystem::recursive_directory_iterator it(dir / "tmp", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().rfind("tollvane-snapshot-", 0) == 0) out.push_back(it->path());
    return out;
  }
  static std::vector<std::filesystem::path> runFolders() {
    std::vector<std::filesystem::path> out;
    // The standard library takes this path from TMPDIR, which SetUp points at `dir / "tmp"`. Only
    // the top level is searched, since a run's folder is made directly there.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
      if (e.path().filename().string().rfind("tollvane-benchmark-", 0) == 0) out.push_back(e.path());
    return out;
  }
};

TEST_F(BenchmarkRunCommand, AFinishedRunIsRankedKeptForUploadAndLeavesNoFolder) {
  // Grading runs the real tool, so the statuses expected below depend on whether this machine has
  // it.
  bool haveGo = platform::lookPath("go").has_value();
  // One agent that changes the code, one that exits cleanly without a change, and one that exits
  // with 4.
  auto r = run(request({{"codex", "edit"}, {"aider", "nothing"}, {"claude", "fail"}}));
  ASSERT_TRUE(r) << codeOf(r);
  const ojson& rec = *r;
  EXPECT_EQ(rec["revision"], testing::git(repo, {"rev-parse", "HEAD"}));
  EXPECT_EQ(rec["grader"], "go test ./...");
  // 36 characters is the length of a UUID in text form: the record has an id of the run's own,
  // while the request's id is only used in events.
  EXPECT_EQ(rec["run_id"].get<std::string>().size(), 36u);
  EXPECT_NE(rec["run_id"], "req-1");
  ASSERT_EQ(rec["results"].size(), 3u);
  // Results come back ranked, not in request order, so they are looked up by model.
  std::map<std::string, ojson> byModel;
  for (const auto& x : rec["results"]) byModel[x["model"].get<std::string>()] = x;
  EXPECT_EQ(byModel["edit"]["changed_files"], 1);
  // The agent's printf writes one new file of three lines: the package line, a blank one and the
  // function. The token counts and the cost below come from the usage line it prints.
  EXPECT_EQ(byModel["edit"]["additions"], 3);
  EXPECT_EQ(byModel["edit"]["input_tokens"], 120);
  EXPECT_EQ(byModel["edit"]["cost_usd"], 0.02);
  EXPECT_EQ(byModel["fail"]["status"], "agent_failed");
  // A failed agent scores 0, whereas a cancelled one or one without a grader has no score.
  EXPECT_EQ(byModel["fail"]["score"], 0);
  if (haveGo) {
    EXPECT_EQ(byModel["edit"]["status"], "passed");
    EXPECT_EQ(byModel["nothing"]["status"], "no_changes");
    EXPECT_EQ(rec["results"][0]["model"], "edit");  // the only score of 100 ranks first
    EXPECT_EQ(rec["uploadable"], true);
  } else {
    // Without go the tests cannot start: the agents that succeeded are not graded.
    EXPECT_EQ(byModel["edit"]["status"], "no_grader");
    EXPECT_EQ(rec["uploadable"], false);
  }
  // Every event carries the request's trimmed id; each candidate ends with one completed event.
  std::map<int, int> completed;
  // Comparing the whole map catches a candidate without a completed event, one with two, and an
  // index that was never requested.
  for (const auto& e : events()) {
    EXPECT_EQ(e["run_id"], "req-1");
    if (e["phase"] == "completed") ++completed[e["candidate_index"].get<int>()];
  }
  EXPECT_EQ(completed, (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}}));
  EXPECT_TRUE(runFolders().empty());
  EXPECT_TRUE(begin_run(states.benchmarkRuns));  // the claim is free again
}

TEST_F(BenchmarkRunCommand, AFailedAgentRanksBelowAFinishedOneAndSaysWhy) {
  // Without a grader the finished agent has no score and the failed one a
  // score of 0; the failed one still comes last.
  testing::git(repo, {"rm", "--quiet", "go.mod", "main_test.go"});
  // Staging alone would leave the module and its test in HEAD, the revision a run records.
  testing::git(repo, {"commit", "--quiet", "-m", "no grader"});
  // The failing candidate is listed first, so the order checked below can only come from the
  // ranking.
  auto r = run(request({{"codex", "fail"}, {"aider", "nothing"}}));
  ASSERT_TRUE(r) << codeOf(r);
  const ojson& results = (*r)["results"];
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["model"], "nothing");
  EXPECT_EQ(results[0]["status"], "no_grader");
  // Null rather than an empty array when the agent did not fail.
  EXPECT_EQ(results[0]["failure_lines"], nullptr);
  EXPECT_EQ(results[1]["model"], "fail");
  EXPECT_EQ(results[1]["status"], "agent_failed");
  // Its last lines of standard error, without colours and without the secret.
  EXPECT_EQ(results[1]["failure_lines"], ojson::array({"Error: model fail is not available", "[REDACTED]"}));
  // The completed event carries the same reason.
  bool seen = false;
  for (const auto& e : events())
    if (e["phase"] == "completed" && e["model"] == "fail") {
      EXPECT_EQ(e["result"]["failure_lines"], results[1]["failure_lines"]);
      seen = true;
    }
  // Without this the loop would pass when no such event was sent at all.
  EXPECT_TRUE(seen);
}

TEST_F(BenchmarkRunCommand, ACancelledRunLeavesNoProcessNoFolderAndNoClone) {
  // What earlier tests in this process left is not this run's.
  const auto before = testing::ownChildren();
  // Each hanging agent records two pids, its own and that of a sleep in a session of its own, so
  // two agents give four lines. Cancelling earlier could end the run before there is anything to
  // stop.
  std::thread canceller([&] {
    auto agents = testing::waitForLines(dir / "state" / "agents", 4, 30s);
    std::this_thread::sleep_for(300ms);
    benchmark_cancel(states.benchmarkRuns);
  });
  auto t0 = Clock::now();
  // The budget and the agents' sleeps are all 600 seconds, so a run that ends within the 30
  // seconds allowed below was ended by the cancel.
  auto r = run(request({{"codex", "hang"}, {"claude", "hang"}}, 600));
  // Joined before the first ASSERT: that macro returns from the test on failure, and destroying a
  // thread that is still joinable terminates the process.
  canceller.join();
  ASSERT_TRUE(r) << codeOf(r);
  EXPECT_LT(Clock::now() - t0, 30s);
  for (const auto& x : (*r)["results"]) {
    EXPECT_EQ(x["status"], "cancelled");
    EXPECT_EQ(x["score"], nullptr);
  }
  EXPECT_EQ((*r)["uploadable"], false);
  // Half of these pids are session leaders outside their agent's process group, so a signal to
  // that group alone would miss them.
  for (int pid : testing::waitForLines(dir / "state" / "agents", 4)) EXPECT_TRUE(testing::waitGone(pid)) << pid;
  EXPECT_EQ(testing::ownChildren(), before);
  EXPECT_TRUE(runFolders().empty());
  std::size_t snapshots = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    if (e.path().filename().string().rfind("tollvane-snapshot-", 0) == 0) ++snapshots;
  EXPECT_EQ(snapshots, 0u);
}

TEST_F(BenchmarkRunCommand, AStartAfterTheAppWasKilledMidRunStopsItsAgentsAndRemovesItsFolder) {
  // One text for everything a run could leave in the user's repository: changed, untracked and
  // ignored files, a moved HEAD, new refs and stashes. Equal texts before and after mean it was
  // not touched in any of these.
  const auto repoState = [&] {
    return testing::git(repo, {"status", "--porcelain", "--ignored"}) + "|" +
           testing::git(repo, {"rev-parse", "HEAD"}) + "|" + testing::git(repo, {"for-each-ref"}) + "|" +
           testing::git(repo, {"stash", "list"});
  };
  const std::string before = repoState();
  // The app: a process of its own running two agents that each leave a
  // child, a grandchild, and a process that started a session of its own.
  platform::SpawnOptions opt;
  // After the program come the client script, the repository, and then harness and model in pairs.
  // The run needs a process of its own because the test kills it outright and must survive that
  // itself.
  opt.argv = {TOLLVANE_BENCHMARK_RUN_HOST, app.program->string(), repo.string(), "codex", "tree", "claude", "tree"};
  opt.in = platform::Stdio::Null;
  opt.out = opt.err = platform::Stdio::Null;
  auto host = platform::spawn(opt);
  ASSERT_TRUE(host) << host.error().message();
  // The agent's own pid and its three: four per agent.
  const auto agents = testing::waitForLines(dir / "state" / "agents", 8, 60s);
  // An ASSERT, because the cleanup check further down proves nothing for a process that was never
  // seen.
  ASSERT_EQ(agents.size(), 8u);
  // `signal` returns an error, which is false on success. SIGKILL cannot be caught, so the host
  // gets no chance to tidy up.
  ASSERT_FALSE(host->signal(SIGKILL));
  // A killed child keeps its pid until it is waited for. Without this the folder's owner could
  // still look alive to the cleanup, which leaves the runs of a live app alone.
  ASSERT_TRUE(host->wait());
  // The kill left it all behind.
  ASSERT_EQ(runFolders().size(), 1u);
  // All of them must still be running here, or their absence later would not be the cleanup's
  // doing.
  for (int pid : agents) EXPECT_TRUE(platform::isAlive(pid)) << pid;

  // The next start.
  cleanup_abandoned_runs(dir / "tmp");
  for (int pid : agents) EXPECT_TRUE(testing::waitGone(pid)) << pid;
  EXPECT_TRUE(runFolders().empty());
  EXPECT_EQ(repoState(), before);
  for (int pid : agents) static_cast<void>(platform::terminateProcess(pid, true));  // in case the check failed
}

TEST_F(BenchmarkRunCommand, TheDaemonsOfARunsAgentsEndWithTheRun) {
  // These agents exit by themselves, but only after both their daemons have written their pids, so
  // the run ends normally with four processes left over.
  auto r = run(request({{"codex", "daemons"}, {"claude", "daemons"}}));
  ASSERT_TRUE(r) << codeOf(r);
  const auto daemons = daemonPids(2);
  ASSERT_EQ(daemons.size(), 4u);
  // Checked at once rather than with a wait: the daemons must already be gone when `benchmark_run`
  // returns.
  for (int pid : daemons) EXPECT_FALSE(platform::isAlive(pid)) << pid;
  EXPECT_TRUE(runFolders().empty());
  EXPECT_TRUE(snapshotFolders().empty());
  for (int pid : daemons) static_cast<void>(platform::terminateProcess(pid, true));  // in case the check failed
}

TEST_F(BenchmarkRunCommand, AStartAfterTheAppWasKilledEndsTheDaemonsOfItsAgentsAndLeavesNoFolder) {
  platform::SpawnOptions opt;
  // The agents start the same daemons as in the test above but then sleep, so that the kill falls
  // in the middle of the run.
  opt.argv = {TOLLVANE_BENCHMARK_RUN_HOST,
              app.program->string(),
              repo.string(),
              "codex",
              "daemons-hang",
              "claude",
              "daemons-hang"};
  opt.in = platform::Stdio::Null;
  opt.out = opt.err = platform::Stdio::Null;
  auto host = platform::spawn(opt);
  ASSERT_TRUE(host) << host.error().message();
  const auto daemons = daemonPids(2);
  ASSERT_EQ(daemons.size(), 4u);
  // In this mode an agent writes only its own pid here, as the daemons have files of their own:
  // one line per agent.
  const auto agents = testing::waitForLines(dir / "state" / "agents", 2, 60s);
  ASSERT_EQ(agents.size(), 2u);
  // The agents have run long enough for their progress to take a snapshot.
  const auto until = Clock::now() + 60s;
  while (snapshotFolders().empty() && Clock::now() < until) std::this_thread::sleep_for(20ms);
  // The loop above also ends at its deadline, so this tells a snapshot that appeared from a wait
  // that ran out.
  ASSERT_FALSE(snapshotFolders().empty());
  ASSERT_FALSE(host->signal(SIGKILL));
  ASSERT_TRUE(host->wait());
  for (int pid : daemons) EXPECT_TRUE(platform::isAlive(pid)) << pid;

  // The next start.
  cleanup_abandoned_runs(dir / "tmp");
  for (int pid : daemons) EXPECT_TRUE(testing::waitGone(pid)) << pid;
  for (int pid : agents) EXPECT_TRUE(testing::waitGone(pid)) << pid;
  EXPECT_TRUE(runFolders().empty());
  // Compared with an empty list instead of calling `empty()`, so that a failure prints the paths
  // left behind.
  EXPECT_EQ(snapshotFolders(), std::vector<std::filesystem::path>{});
  for (int pid : daemons) static_cast<void>(platform::terminateProcess(pid, true));  // in case the check failed
  for (int pid : agents) static_cast<void>(platform::terminateProcess(pid, true));
}

TEST_F(BenchmarkRunCommand, AStartLeavesTheRunsOfALiveAppAndOtherFoldersAlone) {
  // A run of this (live) process, a folder without a record, and another
  // program's folder.
  auto live = RunFolder::create(dir / "tmp");
  // The object is kept until the end of the test, as its path and record are used after the
  // cleanup.
  ASSERT_TRUE(live);
  // It has the prefix of a run's folder but no `owner.json` to say whose it is, so the cleanup
  // must not remove it.
  std::filesystem::create_directories(dir / "tmp" / "tollvane-benchmark-noRec");
  std::filesystem::create_directories(dir / "tmp" / "other");
  // A record naming an app that has gone and a group that no longer exists.
  const auto gone = dir / "tmp" / "tollvane-benchmark-gone01";
  // The subfolder makes the removal deal with a folder that is not empty.
  std::filesystem::create_directories(gone / "candidate-0");
  // Both ids are far above the highest pid Linux hands out (4194304), so they cannot belong to a
  // running process by chance.
  testing::writeFile(gone / "owner.json", run_owner_json({999999999, 1, {{999999998, 1}}}));
  cleanup_abandoned_runs(dir / "tmp");
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir / "tmp")) left.insert(e.path().filename().string());
  // Comparing the full set checks both directions: `tollvane-benchmark-gone01` has gone, and
  // nothing else went with it.
  EXPECT_EQ(left, (std::set<std::string>{live->path().filename().string(), "tollvane-benchmark-noRec", "other"}));
  // The live run's record names this process and the groups it starts.
  live->record_group(platform::currentPid());
  auto record = parse_run_owner(base::readFile(live->path() / "owner.json").value_or(""));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->process_id, static_cast<std::uint32_t>(platform::currentPid()));
  ASSERT_EQ(record->groups.size(), 1u);
  // The system reuses pids, so the start time stored beside one is what tells the recorded process
  // from a later one with the same number.
  EXPECT_EQ(record->groups[0].start_time, platform::processStartTime(platform::currentPid()).value_or(0));
}

TEST_F(BenchmarkRunCommand, ARunPastItsBudgetIsTimedOut) {
  // The request's floor is 30 seconds; the agent stops sooner on its own when
  // cancelled, so this one waits out a real 30-second budget.
  auto r = run(request({{"codex", "hang"}, {"claude", "nothing"}}, 30));
  ASSERT_TRUE(r) << codeOf(r);
  std::map<std::string, std::string> status;
  for (const auto& x : (*r)["results"]) status[x["model"]] = x["status"];
  EXPECT_EQ(status["hang"], "timed_out");
  // Three pids: the hanging agent's own, its sleep in another session, and the idle agent's own,
  // since the script records itself before it looks at the model.
  for (int pid : testing::waitForLines(dir / "state" / "agents", 3)) EXPECT_TRUE(testing::waitGone(pid)) << pid;
}

TEST_F(BenchmarkRunCommand, ACancelBeforeTheAgentsGivesCancelledResultsInRequestOrder) {
  // The claim's signal is set as soon as the run holds it: the preparation's
  // first step sees it.
  std::atomic<bool> stop{false};
  // The cancel is repeated every millisecond because one that comes before the run has taken its
  // claim has no run to stop. The loop goes on until the run has returned.
  std::thread canceller([&] {
    while (!stop) {
      benchmark_cancel(states.benchmarkRuns);
      std::this_thread::sleep_for(1ms);
    }
  });
  // The fake agent has no case for these models, but it would still record its pid if it were
  // started.
  auto r = run(request({{"codex", "a"}, {"claude", "b"}, {"aider", "c"}}));
  stop = true;
  canceller.join();
  ASSERT_TRUE(r) << codeOf(r);
  ASSERT_EQ((*r)["results"].size(), 3u);
  EXPECT_EQ((*r)["results"][0]["model"], "a");
  EXPECT_EQ((*r)["results"][2]["model"], "c");
  std::vector<int> completed;
  for (const auto& e : events())
    if (e["phase"] == "completed") completed.push_back(e["candidate_index"]);
  // A list rather than a count, so that the order of the events is checked along with their
  // number.
  EXPECT_EQ(completed, (std::vector<int>{0, 1, 2}));
  // The script creates this file as soon as an agent starts, so its absence shows that none did.
  EXPECT_FALSE(std::filesystem::exists(dir / "state" / "agents"));
  EXPECT_TRUE(runFolders().empty());
}

TEST_F(BenchmarkRunCommand, BadRepositoriesAndRequestsGiveTheirCodes) {
  testing::writeFile(dir / "file.txt", "x");
  std::filesystem::create_directories(dir / "plain");
  testing::git(dir.path(), {"init", "--quiet", "--bare", (dir / "bare.git").string()});
  std::filesystem::create_directories(dir / "empty");
  // A repository without a commit, so there is no HEAD to run against.
  testing::git(dir / "empty", {"init", "--quiet"});
  // A path that is a file or does not exist gives `benchmark_repository`. A folder that exists but
  // is no repository, has no working tree, or has no commit gives `benchmark_git`.
  struct Case {
    std::string repository, code;
  } cases[] = {
      {(dir / "file.txt").string(), "benchmark_repository"}, {(dir / "missing").string(), "benchmark_repository"},
      {(dir / "plain").string(), "benchmark_git"},           {(dir / "bare.git").string(), "benchmark_git"},
      {(dir / "empty").string(), "benchmark_git"},
  };
  for (const auto& c : cases) {
    auto req = request({{"codex", "a"}, {"claude", "b"}});
    req["repository"] = c.repository;
    auto r = run(req);
    ASSERT_FALSE(r) << c.repository;
    EXPECT_EQ(codeOf(r), c.code) << c.repository;
    // Each refusal must give the claim back. The claim taken here ends with the statement, so the
    // next case finds it free and does not fail as busy.
    EXPECT_TRUE(begin_run(states.benchmarkRuns)) << "claim left taken by " << c.repository;
  }
  auto big = request({{"codex", "a"}, {"claude", "b"}});
  // One byte more than 64 KiB (65536).
  big["task"] = std::string(65537, 'x');
  EXPECT_EQ(codeOf(run(big)), "benchmark_invalid");
  auto unknown = request({{"codex", "a"}, {"gpt", "b"}});
  EXPECT_EQ(codeOf(run(unknown)), "benchmark_invalid");
  // From here on the script's auth answer says signed out, so this case comes after those that
  // need a sign-in.
  testing::writeFile(dir / "state" / "signed-out", "");
  EXPECT_EQ(codeOf(run(request({{"codex", "a"}, {"claude", "b"}}))), "not_signed_in");
  EXPECT_TRUE(runFolders().empty());
}

TEST_F(BenchmarkRunCommand, ASecondRunIsRefusedWhileOneHoldsTheClaim) {
  auto claim = begin_run(states.benchmarkRuns);
  ASSERT_TRUE(claim);
  // The request itself is valid and the claim is held by the test, so the refusal can only come
  // from the claim.
  EXPECT_EQ(codeOf(run(request({{"codex", "a"}, {"claude", "b"}}))), "benchmark_busy");
  (*claim)->guard.release();
}

TEST_F(BenchmarkRunCommand, TheRequestReaderRefusesUnknownKeys) {
  // `spec` refers to an element of this copy, so the table has to stay in scope as long as `spec`
  // is used.
  const auto table = commandTable();
  const auto& spec =
      *std::find_if(table.begin(), table.end(), [](const CommandSpec& s) { return s.name == "benchmark_run"; });
  // Wraps a request the way the dispatcher receives it, under the key `request`, and only reads
  // it; no run is started. The request is passed by value, so the variants below do not affect
  // each other.
  auto args = [&](ojson req) {
    ojson a = ojson::object();
    a["request"] = std::move(req);
    return readArgs("benchmark_run", a, spec.params);
  };
  // This one must be accepted first: each variant differs from it in one field, which is then the
  // reason for its refusal.
  auto ok = request({{"codex", "a"}, {"claude", "b"}});
  EXPECT_TRUE(args(ok));
  auto extra = ok;
  extra["extra"] = 1;
  EXPECT_FALSE(args(extra));
  auto candExtra = ok;
  // Unknown keys are refused inside a candidate too, not just at the top level.
  candExtra["candidates"][0]["name"] = "x";
  EXPECT_FALSE(args(candExtra));
  auto noTimeout = ok;
  noTimeout.erase("timeout_seconds");
  EXPECT_FALSE(args(noTimeout));
  auto textTimeout = ok;
  // A number written as text is not converted, and below a fraction is not rounded.
  textTimeout["timeout_seconds"] = "600";
  EXPECT_FALSE(args(textTimeout));
  auto fraction = ok;
  fraction["timeout_seconds"] = 600.5;
  EXPECT_FALSE(args(fraction));
}

TEST_F(BenchmarkRunCommand, TheCatalogueIsCheckedAndPassedOn) {
  testing::writeFile(dir / "state" / "catalog",
                     R"({"version":1,"harnesses":[{"harness":"codex","models":["a","b"],"truncated":true}]})"
                     "\n");
  auto c = benchmark_catalog(app);
  ASSERT_TRUE(c) << codeOf(c);
  // The text must match to the byte, key order included, without the newline that the client
  // printed after it.
  EXPECT_EQ(record_text(*c), R"({"version":1,"harnesses":[{"harness":"codex","models":["a","b"],"truncated":true}]})");
  // The script still prints the same valid catalogue but exits with 1: a failed exit counts even
  // when the output could be read.
  testing::writeFile(dir / "state" / "catalog-exit", "1");
  EXPECT_EQ(codeOf(benchmark_catalog(app)), "benchmark_unavailable");
  // Removed so that the refusals below come from the content and not from the exit status.
  std::filesystem::remove(dir / "state" / "catalog-exit");
  std::string many = R"({"version":1,"harnesses":[)";
  // Builds 21 well-formed entries, with a comma before each one but the first (`i` = 0).
  for (int i = 0; i < 21; ++i)
    many += std::string(i ? "," : "") + R"({"harness":"codex","models":[],"truncated":false})";
  testing::writeFile(dir / "state" / "catalog", many + "]}");
  EXPECT_EQ(codeOf(benchmark_catalog(app)), "invalid_protocol");
  // A single entry, refused because it lists the same model twice.
  testing::writeFile(dir / "state" / "catalog",
                     R"({"version":1,"harnesses":[{"harness":"codex","models":["a","a"],"truncated":false}]})");
  EXPECT_EQ(codeOf(benchmark_catalog(app)), "invalid_protocol");
}

TEST_F(BenchmarkRunCommand, AnUploadSendsTheStoredRunOnlyUnderTheSameSignIn) {
  // The address and the user id 7 are those the fake client's auth answer gives, and the
  // generation is the current one, so the stored run belongs to the present sign-in.
  UploadableRun stored{"rec-1",
                       "https://api.example.com",
                       std::string(64, 'a'),
                       std::string(64, 'b'),
                       "go test ./...",
                       {},
                       states.auth.logout_generation.load(),
                       7};
  stored.results = {{std::nullopt, "codex", "m", 10, 100}, {0.5, "claude", "m", 20, 0}};
  set_last_run(states.benchmarkRuns, stored);
  testing::writeFile(dir / "state" / "upload-answer", "{\"ok\":true,\"run_id\":\"rec-1\",\"imported_results\":2}\n");

  // The client would answer that it is signed in, but the app's own flag is still false, and that
  // is enough to refuse.
  EXPECT_EQ(codeOf(benchmark_upload(app, states.benchmarkRuns, states.auth, "rec-1")), "not_signed_in");
  states.auth.signed_in = true;
  auto up = benchmark_upload(app, states.benchmarkRuns, states.auth, "rec-1");
  ASSERT_TRUE(up) << codeOf(up);
  // The client's answer also has an `ok` key, which is not passed on.
  EXPECT_EQ(up->dump(), R"({"run_id":"rec-1","imported_results":2})");
  // The script keeps only the first line it reads, so the match also shows that the whole frame is
  // sent as one line ended by a newline.
  EXPECT_EQ(base::readFile(dir / "state" / "frame").value_or(""), record_text(upload_frame_json(stored)) + "\n");
  // The request's id is no substitute for the record's own: only the id of the stored run can be
  // uploaded.
  EXPECT_EQ(codeOf(benchmark_upload(app, states.benchmarkRuns, states.auth, "req-1")), "benchmark_upload_unavailable");
  // A sign-out (and a new sign-in) since the run started.
  states.auth.logout_generation += 2;
  // The flag still says signed in and the id is right; only the generation has moved on from the
  // one stored with the run.
  EXPECT_EQ(codeOf(benchmark_upload(app, states.benchmarkRuns, states.auth, "rec-1")), "benchmark_upload_unavailable");
}

}  // namespace
}  // namespace tollvane::desktop::benchmark
