// The agent phase with a fake sidecar (a shell script standing in for the
// client's desktop-benchmark-agent) and real git: output caps, budget,
// cancel, the push block, the live diff snapshot and its events.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/server.h"
#include "desktop/src/benchmark/agent.h"
#include "desktop/src/benchmark/candidate.h"
#include "desktop/src/benchmark/git.h"
#include "desktop/src/benchmark/run_folder.h"
#include "tests/desktop/benchmark_fixtures.h"
#include "tests/desktop/sidecar_fakes.h"
#include "tests/support/raw_conn.h"
#include "tests/support/temp_dir.h"

namespace tollvane::desktop::benchmark {
namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;

struct AgentRun : ::testing::Test {
  TempDir dir;
  desktop::testing::SidecarApp app;
  CancelSender cancelTx = new_cancel_signal();
  CandidateContext ctx;
  CandidateWorkspace ws;

  void SetUp() override {
    if (!find_git()) GTEST_SKIP() << "git is not installed";
    testing::makeRepo(dir / "work", {{"a.txt", testing::lines(5)}, {"b.txt", testing::lines(8)}});
    testing::writeFile(dir / "task.txt", "the task");
    ctx.app = &app;
    ctx.run_id = "run-1";
    ctx.base_revision = testing::git(dir / "work", {"rev-parse", "HEAD"});
    ctx.cancel = cancelTx.subscribe();
    ctx.timeout_seconds = 60;
    ws = {"codex", "m1", dir / "work", dir / "task.txt", 2};
  }
  // The fake agent: `body` runs in the clone with the client's words as "$@".
  void agent(const std::string& body) { ctx.sidecar_path = desktop::testing::writeScript(dir / "sidecar", body); }
  AgentRunOutput run(Clock::time_point start = Clock::now()) {
    auto activity = std::make_shared<WatchSender<BenchmarkActivity>>(initial_activity(ws.harness));
    WatchSender<bool> stop(false);
    return run_agent_phase(ctx, ws, start, activity, stop);
  }
  std::vector<ojson> events() {
    std::lock_guard l(app.emitLock);
    std::vector<ojson> out;
    for (const auto& e : app.emitted) out.push_back(e.payload);
    return out;
  }
};

TEST_F(AgentRun, TheClientIsCalledWithTheCandidatesWordsInTheClone) {
  agent("printf '%s|' \"$@\" > args; pwd > cwd; exit 0");
  auto out = run();
  EXPECT_EQ(out.outcome, AgentOutcome::Succeeded);
  EXPECT_EQ(base::readFile(dir / "work" / "args").value_or(""),
            "desktop-benchmark-agent|--tool|codex|--model|m1|--task-file|" + (dir / "task.txt").string() + "|");
}

TEST_F(AgentRun, OutputKeepsTheStdoutTailThenTheStderrHead) {
  struct Case {
    std::string why, script;
    std::size_t outBytes, errBytes;
  } cases[] = {
      {"100 B and 5 MiB", "head -c 100 /dev/zero | tr '\\0' o; head -c 5242880 /dev/zero | tr '\\0' e >&2", 100,
       2097052},
      {"3 MiB and some", "head -c 3145728 /dev/zero | tr '\\0' o; echo err >&2", 2097152, 0},
      {"1 MiB and 3 MiB", "head -c 1048576 /dev/zero | tr '\\0' o; head -c 3145728 /dev/zero | tr '\\0' e >&2", 1048576,
       1048576},
  };
  for (const auto& c : cases) {
    agent(c.script);
    auto out = run();
    EXPECT_EQ(out.outcome, AgentOutcome::Succeeded) << c.why;
    ASSERT_EQ(out.output.size(), c.outBytes + c.errBytes) << c.why;
    EXPECT_EQ(out.output.find_first_not_of('o'), c.errBytes ? c.outBytes : std::string::npos) << c.why;
    if (c.errBytes) {
      EXPECT_EQ(out.output.find_first_not_of('e', c.outBytes), std::string::npos) << c.why;
    }
  }
  // The tail is the stream's last bytes, in order.
  agent("seq 0 29999 | awk '{printf \"line %d %080d\\n\", $1, 0}'");
  auto out = run();
  ASSERT_EQ(out.output.size(), 2097152u);
  EXPECT_EQ(out.output.substr(out.output.size() - 11), "0000000000\n");
  EXPECT_NE(out.output.find("line 29999 "), std::string::npos);
  EXPECT_EQ(out.output.find("line 0 "), std::string::npos);
}

TEST_F(AgentRun, ACancelBeforeTheStartRunsNothing) {
  agent("touch started");
  cancelTx.send(true);
  auto out = run();
  EXPECT_EQ(out.outcome, AgentOutcome::Cancelled);
  EXPECT_EQ(out.output, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "work" / "started"));
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);  // the reporter's first event only
  EXPECT_EQ(ev[0]["phase"], "agent");
  EXPECT_EQ(ev[0]["budget_elapsed_ms"], 0);
}

TEST_F(AgentRun, AMissingClientFailsWithNoOutput) {
  ctx.sidecar_path = dir / "no-such-sidecar";
  auto out = run();
  EXPECT_EQ(out.outcome, AgentOutcome::Failed);
  EXPECT_EQ(out.output, "");
  agent("echo out; exit 3");
  EXPECT_EQ(run().outcome, AgentOutcome::Failed);
}

TEST_F(AgentRun, TheBudgetStopsTheWholeTree) {
  agent("echo before; setsid sleep 600 & echo $! > " + (dir / "pids").string() + "; sleep 600");
  ctx.timeout_seconds = 1;
  auto t0 = Clock::now();
  auto out = run();
  EXPECT_LT(Clock::now() - t0, 8s);
  EXPECT_EQ(out.outcome, AgentOutcome::TimedOut);
  EXPECT_EQ(out.output, "before\n");
  auto pids = testing::waitForLines(dir / "pids", 1);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(testing::waitGone(pids[0]));
}

TEST_F(AgentRun, ACancelDuringTheRunStopsTheTreeAndFinishesOpenEntries) {
  agent(R"(echo '{"type":"item.started","item":{"id":"c1","type":"command_execution","command":"make"}}'; )"
        "sleep 600 & echo $! > " +
        (dir / "pids").string() + "; wait");
  std::thread canceller([&] {
    testing::waitForLines(dir / "pids", 1);
    std::this_thread::sleep_for(300ms);
    cancelTx.send(true);
  });
  auto activity = std::make_shared<WatchSender<BenchmarkActivity>>(initial_activity(ws.harness));
  WatchSender<bool> stop(false);
  auto out = run_agent_phase(ctx, ws, Clock::now(), activity, stop);
  canceller.join();
  EXPECT_EQ(out.outcome, AgentOutcome::Cancelled);
  auto a = activity->get();
  ASSERT_EQ(a.entries.size(), 1u);
  EXPECT_EQ(a.entries[0].status, EntryStatus::Failed);
  EXPECT_EQ(a.counts.commands, 1u);
  auto pids = testing::waitForLines(dir / "pids", 1);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(testing::waitGone(pids[0]));
}

TEST_F(AgentRun, AGrandchildHoldingThePipesDelaysTheEndByTheGraceOnly) {
  // One grandchild stays in the agent's process group (ended with it), one
  // leaves it for a session of its own and keeps both pipes open. The agent
  // ends once the second has written its pid from inside its new session: a
  // busy machine may not have run it at all yet otherwise, and the end of the
  // agent's group would take it along.
  const std::string pidsFile = (dir / "pids").string();
  agent("echo hi; sleep 600 & echo $! >> " + pidsFile + "; setsid sh -c 'echo $$ >> " + pidsFile +
        "; exec sleep 40' & while [ \"$(wc -l < " + pidsFile + ")\" -lt 2 ]; do sleep 0.05; done; exit 0");
  // The grace counts from the agent's end, which comes right after that line.
  std::optional<Clock::time_point> agentEnded;
  std::thread watcher([&] {
    if (testing::waitForLines(dir / "pids", 2, 60s).size() == 2) agentEnded = Clock::now();
  });
  auto out = run();
  auto end = Clock::now();
  watcher.join();
  ASSERT_TRUE(agentEnded);
  auto took = end - *agentEnded;
  EXPECT_EQ(out.outcome, AgentOutcome::Succeeded);
  EXPECT_EQ(out.output, "");
  // The watcher sees the agent's end a poll or a late wake-up after it.
  EXPECT_GE(took, 18s);
  EXPECT_LT(took, 24s);
  auto pids = testing::waitForLines(dir / "pids", 2);
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(testing::waitGone(pids[0]));
  static_cast<void>(platform::terminateProcess(pids[1], true));  // cleanup only: the escaped sleep may already be gone
}

TEST_F(AgentRun, TheAgentsEnvironmentBlocksEveryPushAndMarksItAsTheRuns) {
  auto folder = RunFolder::create(dir.path());
  ASSERT_TRUE(folder);
  ctx.scope = folder->scope();
  agent("env | grep '^GIT_CONFIG\\|^TOLLVANE_PROCESS_SET=' | sort > env.txt");
  run();
  std::string want = "GIT_CONFIG_COUNT=10\n";
  for (int i = 0; i < 8; ++i)
    want += "GIT_CONFIG_KEY_" + std::to_string(i) + "=url.tollvane-benchmark-no-push://.pushInsteadOf\n";
  want += "GIT_CONFIG_KEY_8=protocol.file.allow\n";
  want += "GIT_CONFIG_KEY_9=core.hooksPath\n";
  int i = 0;
  for (const char* prefix : {"https://", "http://", "git@", "ssh://", "git://", "git+ssh://", "ssh+git://", ""})
    want += "GIT_CONFIG_VALUE_" + std::to_string(i++) + "=" + prefix + "\n";
  want += "GIT_CONFIG_VALUE_8=never\n";
  want += "GIT_CONFIG_VALUE_9=" + (folder->path() / "git-hooks").string() + "\n";
  want += "TOLLVANE_PROCESS_SET=" + folder->path().filename().string() + "\n";
  EXPECT_EQ(base::readFile(dir / "work" / "env.txt").value_or(""), want);
  // The hook refuses whatever git hands it.
  platform::SpawnOptions hook;
  hook.argv = {(folder->path() / "git-hooks" / "pre-push").string(), "origin", "https://example.invalid/r.git"};
  hook.in = platform::Stdio::Null;
  auto refused = platform::run(hook);
  ASSERT_TRUE(refused) << refused.error().message();
  EXPECT_EQ(refused->status.code, 1);
  EXPECT_NE(refused->err.find("pushing is turned off"), std::string::npos) << refused->err;
}

TEST_F(AgentRun, APushByAnyRemoteFormFailsWhileFetchingStillWorks) {
  auto bare = dir / "served" / "bare.git";
  fs::create_directories(bare.parent_path());
  testing::git(dir.path(), {"init", "--quiet", "--bare", bare.string()});
  testing::git(bare, {"config", "daemon.receivepack", "true"});
  testing::GitDaemon daemon(dir / "served");
  ASSERT_TRUE(daemon.ready) << "git daemon did not start";
  // Without the block a push by the git protocol goes through.
  testing::git(dir / "work", {"push", "--quiet", daemon.url("bare.git"), "HEAD:refs/heads/plain"});
  ASSERT_EQ(testing::git(bare, {"branch", "--list", "plain"}), "plain");

  // Every ssh the agent's git starts is recorded, and fails.
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  desktop::testing::writeScript(bin / "ssh", "echo \"$*\" >> '" + (dir / "ssh.log").string() + "'\nexit 1");
  ctx.search_path = bin.string() + ":" + platform::getenv("PATH").value_or("/usr/bin:/bin");

  const std::vector<std::string> targets = {
      daemon.url("bare.git"),
      "ssh://git@example.invalid/r.git",
      "git+ssh://git@example.invalid/r.git",
      "ssh+git://git@example.invalid/r.git",
      "user@example.invalid:r.git",
      "example.invalid:r.git",
      "git@example.invalid:r.git",
      "https://example.invalid/r.git",
  };
  std::string body;
  for (std::size_t i = 0; i < targets.size(); ++i)
    body += "git push --quiet '" + targets[i] + "' HEAD:refs/heads/agent" + std::to_string(i) +
            " >/dev/null 2>&1; echo $? >> pushes\n";
  // Fetching is not touched: from the daemon, and by ssh (whose start the
  // recording ssh shows).
  body += "git fetch --quiet '" + daemon.url("bare.git") + "' plain >/dev/null 2>&1; echo $? > fetched\n";
  body += "git fetch --quiet user@example.invalid:r.git >/dev/null 2>&1; echo done >> fetched-by-ssh\n";
  agent(body);
  run();
  auto codes = testing::waitForLines(dir / "work" / "pushes", targets.size());
  ASSERT_EQ(codes.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_NE(codes[i], 0) << targets[i];
  EXPECT_EQ(testing::git(bare, {"branch", "--list", "agent*"}), "");
  EXPECT_EQ(base::readFile(dir / "work" / "fetched").value_or(""), "0\n");
  const std::string sshLog = base::readFile(dir / "ssh.log").value_or("");
  // One ssh start: the fetch's; no push ever reached ssh.
  EXPECT_EQ(std::count(sshLog.begin(), sshLog.end(), '\n'), 1) << sshLog;
  EXPECT_NE(sshLog.find("example.invalid"), std::string::npos) << sshLog;
  EXPECT_NE(sshLog.find("git-upload-pack"), std::string::npos) << sshLog;
}

TEST_F(AgentRun, APushToALocalBareRepositoryFailsUnderTheAgentEnvironment) {
  auto bare = dir / "bare.git";
  testing::git(dir.path(), {"init", "--quiet", "--bare", bare.string()});
  // Without the block the same push goes through.
  testing::git(dir / "work", {"push", "--quiet", bare.string(), "HEAD:refs/heads/plain"});
  std::string report;
  for (const auto& target : std::vector<std::string>{bare.string(), "file://" + bare.string(), "../bare.git",
                                                     "https://example.invalid/r.git", "git@example.invalid:r.git"}) {
    agent("git push --quiet '" + target + "' HEAD:refs/heads/agent >/dev/null 2>&1; echo $? >> pushes");
    run();
  }
  auto codes = testing::waitForLines(dir / "work" / "pushes", 5);
  ASSERT_EQ(codes.size(), 5u);
  for (int c : codes) EXPECT_NE(c, 0);
  EXPECT_EQ(testing::git(bare, {"branch", "--list", "agent"}), "");
}

TEST_F(AgentRun, TheSnapshotEventCountsTheAgentsChanges) {
  // Adds a 10-line file and deletes 3 lines of b.txt, then stays until a
  // snapshot event has counted them: on a busy machine the reporter's
  // two-second period can pass long after a fixed stay would have ended.
  const auto goOn = dir / "go-on";
  agent("printf '" + std::string("x\\n") + "%.0s' 1 2 3 4 5 6 7 8 9 10 > new.txt; sed -i '1,3d' b.txt; while [ ! -e '" +
        goOn.string() + "' ]; do sleep 0.05; done");
  std::thread releaser([&] {
    auto until = Clock::now() + 60s;
    auto countedYet = [&] {
      auto ev = events();
      return std::any_of(ev.begin(), ev.end(), [](const ojson& e) {
        auto n = e.find("changed_files");
        return n != e.end() && *n == 2;
      });
    };
    while (Clock::now() < until && !countedYet()) std::this_thread::sleep_for(20ms);
    testing::writeFile(goOn, "");
  });
  auto out = run();
  releaser.join();
  EXPECT_EQ(out.outcome, AgentOutcome::Succeeded);
  auto ev = events();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[0]["budget_elapsed_ms"], 0);
  bool counted = false;
  for (const auto& e : ev) {
    EXPECT_EQ(e["phase"], "agent");
    EXPECT_EQ(e["run_id"], "run-1");
    EXPECT_EQ(e["candidate_index"], 2);
    if (e["changed_files"] == 2) {
      EXPECT_EQ(e["additions"], 10);
      EXPECT_EQ(e["deletions"], 3);
      EXPECT_EQ(e["diff_truncated"], false);
      counted = true;
    }
  }
  EXPECT_TRUE(counted);
  // The clone's own index and objects were not written.
  EXPECT_EQ(testing::git(dir / "work", {"diff", "--cached", "--name-only"}), "");
}

TEST_F(AgentRun, ASnapshotCountsCommittedAndUntrackedChangesAgainstTheBase) {
  auto work = dir / "work";
  testing::writeFile(work / "c.txt", testing::lines(4));
  testing::git(work, {"add", "c.txt"});
  testing::git(work, {"commit", "--quiet", "-m", "agent"});
  testing::writeFile(work / "d.txt", testing::lines(2));
  auto indexBefore = base::readFile(work / ".git" / "index").value_or("");
  auto s = snapshot_work_tree(work, ctx.base_revision, ctx.cancel);
  EXPECT_EQ(s, (DiffStats{2, 6, 0, false}));
  EXPECT_EQ(base::readFile(work / ".git" / "index").value_or(""), indexBefore);
  EXPECT_EQ(testing::git(work, {"status", "--porcelain"}), "?? d.txt");

  auto same = snapshot_work_tree(work, testing::git(work, {"rev-parse", "HEAD"}), ctx.cancel);
  EXPECT_EQ(same, (DiffStats{1, 2, 0, false}));

  std::filesystem::remove_all(work / ".git");
  testing::writeFile(work / ".git", "gitdir: /nowhere\n");
  EXPECT_EQ(snapshot_work_tree(work, ctx.base_revision, ctx.cancel), (DiffStats{0, 0, 0, true}));
}

TEST_F(AgentRun, ASnapshotAfterCancelStartsNoGit) {
  cancelTx.send(true);
  auto before = testing::ownChildren();
  EXPECT_EQ(snapshot_work_tree(dir / "work", ctx.base_revision, ctx.cancel), (DiffStats{0, 0, 0, true}));
  EXPECT_EQ(testing::ownChildren(), before);
}

TEST_F(AgentRun, ADiffOverTheCapIsCountedFromWhatWasReadAndMarkedTruncated) {
  // Many files with long names make a numstat listing over 512 KiB.
  // 150 files 14 long folder names deep: about 530 KiB of listing.
  auto deep = dir / "work";
  for (int level = 0; level < 14; ++level) deep /= std::string(250, static_cast<char>('a' + level));
  for (int i = 0; i < 150; ++i) testing::writeFile(deep / std::to_string(i), "x\n");
  auto s = snapshot_work_tree(dir / "work", ctx.base_revision, ctx.cancel);
  EXPECT_TRUE(s.diff_truncated);
  EXPECT_GT(s.changed_files, 100u);
  EXPECT_LT(s.changed_files, 150u);
  EXPECT_EQ(s.additions, s.changed_files);
}

TEST_F(AgentRun, RepeatedSnapshotsThroughOneIndexCountWhatAFreshOneCounts) {
  // Each step changes the clone, then one kept private index and a fresh one
  // must both give the counts against the base: once with the stamps of
  // just-changed trees refused, as in a run, and once in a second clone with
  // every stamp trusted, so that an unchanged stamp gives the kept counts.
  auto work = dir / "work";
  std::string base = ctx.base_revision;
  struct Step {
    std::string what;
    std::function<void()> change;
    DiffStats want;
  };
  const std::vector<Step> steps{
      {"nothing changed", [] {}, {0, 0, 0, false}},
      {"an untracked file", [&] { testing::writeFile(work / "c.txt", testing::lines(4)); }, {1, 4, 0, false}},
      {"three lines deleted", [&] { testing::writeFile(work / "b.txt", testing::lines(5)); }, {2, 4, 3, false}},
      // c.txt was recorded by the earlier snapshots; once ignored it no
      // longer counts, as for a fresh index.
      {"the new file ignored", [&] { testing::writeFile(work / ".gitignore", "c.txt\n"); }, {2, 1, 3, false}},
      {"a tracked file removed", [&] { std::filesystem::remove(work / "a.txt"); }, {3, 1, 8, false}},
      {"a file back to the base", [&] { testing::writeFile(work / "b.txt", testing::lines(8)); }, {2, 1, 5, false}},
      {"the changes committed",
       [&] {
         testing::git(work, {"add", "-A"});
         testing::git(work, {"commit", "--quiet", "-m", "agent"});
       },
       {2, 1, 5, false}},
      // Same size, same second: only the content tells. c.txt counts again,
      // and is close enough to the removed a.txt for git to list the pair
      // as one renamed file (4 of its 5 lines kept).
      {"the ignore rule rewritten", [&] { testing::writeFile(work / ".gitignore", "d.txt\n"); }, {2, 1, 1, false}},
      // Folders made, moved and removed after the first snapshot: what is
      // written in them later counts as well.
      {"a new folder with a file", [&] { testing::writeFile(work / "e" / "f.txt", "new folder\n"); }, {3, 2, 1, false}},
      {"a file added to the new folder",
       [&] { testing::writeFile(work / "e" / "g.txt", "another\nfile\n"); },
       {4, 4, 1, false}},
      {"a folder below it", [&] { testing::writeFile(work / "e" / "h" / "i.txt", "deeper\n"); }, {5, 5, 1, false}},
      {"a file of that folder rewritten",
       [&] { testing::writeFile(work / "e" / "h" / "i.txt", "deep\ner\n"); },
       {5, 6, 1, false}},
      {"the new folder renamed", [&] { std::filesystem::rename(work / "e", work / "j"); }, {5, 6, 1, false}},
      {"a file of the renamed folder rewritten",
       [&] { testing::writeFile(work / "j" / "g.txt", "another\n"); },
       {5, 5, 1, false}},
      {"the renamed folder removed", [&] { std::filesystem::remove_all(work / "j"); }, {2, 1, 1, false}},
  };
  for (auto settle : {std::chrono::system_clock::duration(WorkTreeSnapshots::kSettle),
                      std::chrono::system_clock::duration(-std::chrono::hours(1))}) {
    if (settle < settle.zero()) {
      work = dir / "work2";
      testing::makeRepo(work, {{"a.txt", testing::lines(5)}, {"b.txt", testing::lines(8)}});
      base = testing::git(work, {"rev-parse", "HEAD"});
    }
    WorkTreeSnapshots kept(work, base, settle);
    for (const auto& step : steps) {
      step.change();
      // Apart from the first, every step changes the tree well after the
      // previous stamp, so the file system's clock has moved on.
      EXPECT_EQ(kept.take(ctx.cancel), step.want) << step.what;
      EXPECT_EQ(kept.take(ctx.cancel), step.want) << step.what << ", again";
      EXPECT_EQ(snapshot_work_tree(work, base, ctx.cancel), step.want) << step.what;
    }
    // Trusted stamps measure once per change (refused ones measure every
    // time, unless a loaded machine let the tree settle meanwhile).
    if (settle < settle.zero()) {
      EXPECT_EQ(kept.measures(), steps.size());
    }
  }
}

TEST_F(AgentRun, EachKindOfTreeChangeIsCountedAgainstTheBase) {
  // Every case starts from a copy of one clone: either as its checkout left
  // it, whose index is taken as the base tree's, or with an index that no
  // longer says which tree it holds, which is brought to the base tree
  // first. Both must count alike, on the first measure and the next one.
  const std::string binary("\x01\x00\x02\x00\x03\n", 6);
  const auto tmpl = dir / "template";
  testing::makeRepo(
      tmpl,
      {{"a.txt", testing::lines(5)}, {"b.txt", testing::lines(8)}, {"bin.dat", binary}, {".gitignore", "*.log\n"}});
  const std::string base = testing::git(tmpl, {"rev-parse", "HEAD"});
  std::filesystem::path work;
  auto git = [&](std::vector<std::string> args) { testing::git(work, std::move(args)); };
  auto write = [&](const std::string& name, const std::string& text) { testing::writeFile(work / name, text); };
  auto remove = [&](const std::string& name) { std::filesystem::remove(work / name); };
  struct Case {
    std::string what;
    std::function<void()> change;
    DiffStats want;
  };
  const std::vector<Case> cases{
      {"nothing", [] {}, {0, 0, 0, false}},
      {"a file modified", [&] { write("b.txt", testing::lines(5) + "new\n"); }, {1, 1, 3, false}},
      {"an untracked file", [&] { write("sub/c.txt", testing::lines(4)); }, {1, 4, 0, false}},
      {"an ignored file", [&] { write("sub/x.log", testing::lines(4)); }, {0, 0, 0, false}},
      {"a file deleted", [&] { remove("a.txt"); }, {1, 0, 5, false}},
      {"a binary file changed", [&] { write("bin.dat", binary + binary); }, {1, 0, 0, false}},
      {"a binary file added", [&] { write("new.bin", binary); }, {1, 0, 0, false}},
      {"a file renamed", [&] { std::filesystem::rename(work / "a.txt", work / "moved.txt"); }, {1, 0, 0, false}},
      {"a file renamed and edited",
       [&] {
         std::filesystem::rename(work / "b.txt", work / "c.txt");
         write("c.txt", testing::lines(8) + "one more\n");
       },
       {1, 1, 0, false}},
      {"a mode changed",
       [&] {
         std::filesystem::permissions(work / "a.txt", std::filesystem::perms::owner_exec,
                                      std::filesystem::perm_options::add);
       },
       {1, 0, 0, false}},
      {"a name with spaces", [&] { write("with space.txt", testing::lines(2)); }, {1, 2, 0, false}},
      {"a name with a newline", [&] { write("new\nline.txt", testing::lines(3)); }, {1, 3, 0, false}},
      {"a file staged",
       [&] {
         write("c.txt", testing::lines(4));
         git({"add", "c.txt"});
       },
       {1, 4, 0, false}},
      {"a change committed",
       [&] {
         write("a.txt", testing::lines(3));
         git({"commit", "--quiet", "-am", "agent"});
       },
       {1, 0, 2, false}},
      // Still tracked in the base: a new ignore rule does not hide it.
      {"a tracked file ignored and changed",
       [&] {
         write(".gitignore", "*.log\na.txt\n");
         write("a.txt", testing::lines(6));
       },
       {2, 2, 0, false}},
      {"an ignored file forced into the index",
       [&] {
         write("y.log", "x\n");
         git({"add", "-f", "y.log"});
       },
       {0, 0, 0, false}},
      {"a tracked file ignored and untracked",
       [&] {
         write(".gitignore", "*.log\na.txt\n");
         git({"rm", "--cached", "--quiet", "a.txt"});
       },
       {1, 1, 0, false}},
  };
  for (bool ownTree : {true, false}) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const auto& c = cases[i];
      work = dir / ("case-" + std::to_string(ownTree) + "-" + std::to_string(i));
      std::filesystem::copy(tmpl, work, std::filesystem::copy_options::recursive);
      if (!ownTree) {
        // The same entries, but the index's cached root tree invalidated.
        git({"rm", "--cached", "--quiet", "b.txt"});
        git({"add", "b.txt"});
      }
      auto own = base::readFile(work / ".git" / "index").value_or("");
      ASSERT_EQ(index_tree_id(own, 20).has_value(), ownTree) << c.what;
      c.change();
      WorkTreeSnapshots kept(work, base);
      EXPECT_EQ(kept.measure(ctx.cancel), c.want) << c.what << (ownTree ? "" : ", index rebuilt");
      EXPECT_EQ(kept.measure(ctx.cancel), c.want) << c.what << (ownTree ? "" : ", index rebuilt") << ", again";
    }
  }
}

TEST(IndexTreeId, NamesTheTreeOnlyOfAnIndexThatHoldsExactlyIt) {
  TempDir dir;
  if (!find_git()) GTEST_SKIP() << "git is not installed";
  auto work = dir / "work";
  testing::makeRepo(work, {{"a.txt", "a\n"}, {"sub/b.txt", "b\n"}});
  const std::string tree = testing::git(work, {"rev-parse", "HEAD^{tree}"});
  auto index = [&] { return base::readFile(work / ".git" / "index").value_or(""); };
  // Each step's git commands, in turn, and whether the index then names the
  // commit's tree; "write-tree" makes the cached root tree valid again after
  // a command that invalidated it.
  struct Case {
    std::string what;
    std::vector<std::vector<std::string>> git;
    bool named;
  };
  const std::vector<Case> cases{
      {"after the commit", {{"status", "--porcelain"}}, true},
      {"as version 4", {{"update-index", "--index-version", "4"}, {"write-tree"}}, true},
      {"as version 3", {{"update-index", "--index-version", "3"}, {"write-tree"}}, true},
      {"as version 2", {{"update-index", "--index-version", "2"}, {"write-tree"}}, true},
      {"an entry assumed unchanged", {{"update-index", "--assume-unchanged", "a.txt"}, {"write-tree"}}, false},
      {"no longer", {{"update-index", "--no-assume-unchanged", "a.txt"}, {"write-tree"}}, true},
      {"an entry marked skip-worktree", {{"update-index", "--skip-worktree", "a.txt"}, {"write-tree"}}, false},
      {"no longer", {{"update-index", "--no-skip-worktree", "a.txt"}, {"write-tree"}}, true},
      {"an entry removed and added again", {{"rm", "--cached", "--quiet", "a.txt"}, {"add", "a.txt"}}, false},
      {"the tree written again", {{"write-tree"}}, true},
      {"an entry staged",
       {{"update-index", "--cacheinfo", "100644," + testing::git(work, {"rev-parse", "HEAD:sub/b.txt"}) + ",a.txt"},
        {"write-tree"}},
       false},
  };
  for (const auto& c : cases) {
    for (const auto& args : c.git) testing::git(work, args);
    EXPECT_EQ(index_tree_id(index(), 20) == tree, c.named) << c.what;
  }
  testing::git(work, {"read-tree", "HEAD"});
  testing::git(work, {"write-tree"});
  ASSERT_EQ(index_tree_id(index(), 20), tree);
  testing::writeFile(work / "c.txt", "c\n");
  testing::git(work, {"add", "-N", "c.txt"});
  testing::git(work, {"write-tree"});
  EXPECT_EQ(index_tree_id(index(), 20), std::nullopt) << "an intent to add";
  // Torn, foreign or wrongly sized input.
  testing::git(work, {"rm", "--cached", "--quiet", "c.txt"});
  testing::git(work, {"write-tree"});
  const auto whole = index();
  ASSERT_EQ(index_tree_id(whole, 20), tree);
  EXPECT_EQ(index_tree_id(whole, 32), std::nullopt);
  for (std::size_t cut : {std::size_t{0}, std::size_t{11}, std::size_t{100}, whole.size() / 2, whole.size() - 21})
    EXPECT_EQ(index_tree_id(whole.substr(0, cut), 20), std::nullopt) << cut;
  EXPECT_EQ(index_tree_id("DIRX" + whole.substr(4), 20), std::nullopt);
}

TEST_F(AgentRun, AnUnchangedTreeGivesTheLastCountsUntilCancelled) {
  auto work = dir / "work";
  testing::writeFile(work / "c.txt", testing::lines(3));
  WorkTreeSnapshots kept(work, ctx.base_revision, -std::chrono::hours(1));
  const DiffStats want{1, 3, 0, false};
  EXPECT_EQ(kept.take(ctx.cancel), want);
  EXPECT_EQ(kept.take(ctx.cancel), want);
  EXPECT_EQ(kept.measures(), 1u);
  WatchSender<bool> stop(true);
  auto stopRx = stop.subscribe();
  EXPECT_EQ(kept.take(ctx.cancel, &stopRx), (DiffStats{0, 0, 0, true}));
  EXPECT_EQ(kept.take(ctx.cancel), want);  // measured again after the failure
  EXPECT_EQ(kept.measures(), 3u);
  cancelTx.send(true);
  EXPECT_EQ(kept.take(ctx.cancel), (DiffStats{0, 0, 0, true}));
}

TEST_F(AgentRun, TheTreeStampChangesWithWhatGitWouldSee) {
  auto work = dir / "work";
  testing::writeFile(work / "sub" / "d.txt", "four\n");
  const auto never = std::chrono::system_clock::time_point::max();
  auto stamp = [&] { return work_tree_stamp(work, never, 1000); };
  struct Case {
    std::string what;
    std::function<void()> change;
    bool changes;
  };
  const std::vector<Case> cases{
      {"nothing", [] {}, false},
      {"a file read", [&] { (void)base::readFile(work / "a.txt"); }, false},
      {"git's own objects", [&] { testing::writeFile(work / ".git" / "objects" / "x", "y"); }, false},
      {"the same size rewritten in place", [&] { testing::writeFile(work / "sub" / "d.txt", "FOUR\n"); }, true},
      {"a mode",
       [&] {
         std::filesystem::permissions(work / "a.txt", std::filesystem::perms::owner_exec,
                                      std::filesystem::perm_options::add);
       },
       true},
      {"an empty file", [&] { testing::writeFile(work / "sub" / "e.txt", ""); }, true},
      {"an empty folder", [&] { std::filesystem::create_directories(work / "f" / "g"); }, true},
      {"a rename", [&] { std::filesystem::rename(work / "sub" / "e.txt", work / "sub" / "h.txt"); }, true},
      {"a removal", [&] { std::filesystem::remove(work / "b.txt"); }, true},
      {"the clone's settings",
       [&] {
         testing::git(work, {"config", "core.autocrlf", "true"});
       },
       true},
      {"the clone's excludes", [&] { testing::writeFile(work / ".git" / "info" / "exclude", "*.log\n"); }, true},
  };
  for (const auto& c : cases) {
    // The file system's clock ticks at most every few milliseconds: a change
    // made later than that after the last one always gets times of its own.
    std::this_thread::sleep_for(30ms);
    auto before = stamp();
    ASSERT_TRUE(before) << c.what;
    c.change();
    auto after = stamp();
    ASSERT_TRUE(after) << c.what;
    EXPECT_EQ(*before != *after, c.changes) << c.what;
  }
  // Refused: an entry changed after the given instant, or too many entries.
  testing::writeFile(work / "new.txt", "x\n");
  EXPECT_FALSE(work_tree_stamp(work, std::chrono::system_clock::now() - std::chrono::seconds(2), 1000));
  bool tooLarge = false;
  EXPECT_FALSE(work_tree_stamp(work, never, 3, &tooLarge));
  EXPECT_TRUE(tooLarge);
  tooLarge = true;
  EXPECT_TRUE(work_tree_stamp(work, never, 1000, &tooLarge));
  EXPECT_FALSE(tooLarge);
  EXPECT_FALSE(work_tree_stamp(dir / "missing", never, 1000));
}

TEST_F(AgentRun, SnapshotsKeepTheirFolderUntilDroppedAndStartOverAfterAFailure) {
  auto tmp = dir / "tmp";
  std::filesystem::create_directories(tmp);
  auto oldTmp = platform::getenv("TMPDIR");
  platform::setenv("TMPDIR", tmp.string());
  auto folders = [&] {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp)) n += e.is_directory();
    return n;
  };
  testing::writeFile(dir / "work" / "c.txt", testing::lines(2));
  {
    WorkTreeSnapshots kept(dir / "work", ctx.base_revision);
    EXPECT_EQ(kept.take(ctx.cancel), (DiffStats{1, 2, 0, false}));
    EXPECT_EQ(folders(), 1u);
    // A stopped measure fails and leaves nothing behind.
    WatchSender<bool> stop(true);
    auto stopRx = stop.subscribe();
    EXPECT_EQ(kept.take(ctx.cancel, &stopRx), (DiffStats{0, 0, 0, true}));
    EXPECT_EQ(folders(), 0u);
    testing::writeFile(dir / "work" / "d.txt", testing::lines(3));
    EXPECT_EQ(kept.take(ctx.cancel), (DiffStats{2, 5, 0, false}));
    // A lock left in the kept folder breaks the warm measure; a fresh one
    // takes over within the same measure.
    for (const auto& e : std::filesystem::directory_iterator(tmp))
      testing::writeFile(e.path() / "benchmark.index.lock", "");
    EXPECT_EQ(kept.take(ctx.cancel), (DiffStats{2, 5, 0, false}));
    EXPECT_EQ(folders(), 1u);
  }
  EXPECT_EQ(folders(), 0u);
  if (oldTmp) platform::setenv("TMPDIR", *oldTmp);
  else platform::unsetenv("TMPDIR");
}

TEST(RunGit, GitMayKeepWhatItFreesUnlessTheUserSetThatAlready) {
  // A stand-in git on PATH that prints the glibc settings it was given.
  TempDir dir;
  std::filesystem::create_directories(dir / "bin");
  desktop::testing::writeScript(dir / "bin" / "git", "printf '%s' \"$GLIBC_TUNABLES\"");
  testsupport::ScopedEnv vars("PATH", (dir / "bin").string());
  auto tx = new_cancel_signal();
  const PrivateIndexEnv env{dir / "index", dir / "objects", dir / "objects"};
  struct Case {
    std::optional<std::string> user;
    std::string given;
  };
  const std::vector<Case> cases{
      {std::nullopt, "glibc.malloc.trim_threshold=67108864"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.trim_threshold=67108864"},
      {"glibc.malloc.trim_threshold=4096", "glibc.malloc.trim_threshold=4096"},
  };
  for (const auto& c : cases) {
    vars.set("GLIBC_TUNABLES", c.user);
    auto out = run_git(dir.path(), {"status"}, env, tx.subscribe());
    ASSERT_TRUE(out) << c.given;
    EXPECT_EQ(out->stdout_, c.given);
  }
}

}  // namespace
}  // namespace tollvane::desktop::benchmark
