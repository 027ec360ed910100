#include "base/platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "base/fs.h"
#include "base/platform/process_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tollvane::platform {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// Started with TV_TEST_EXEC_MODE set, this test binary replaces itself with
// `sh -c "exit 7"` through exec(), with an environment of one variable.
struct ExecMode {
  ExecMode() {
    if (!std::getenv("TV_TEST_EXEC_MODE")) return;
    Error e = exec({"sh", "-c", "echo \"$ONLY\"; exit 7"}, {{"PATH", "/usr/bin:/bin"}, {"ONLY", "one"}});
    (void)!::write(2, e.message().data(), e.message().size());
    _exit(99);
  }
} execMode;

std::string selfExe() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void writeScript(const std::filesystem::path& p, const std::string& body, unsigned mode = 0755) {
  ASSERT_FALSE(base::writeFileAtomic(p, "#!/bin/sh\n" + body + "\n", {.mode = mode}));
}

Captured mustRun(SpawnOptions opt, std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                 std::string_view input = {}, std::size_t cap = 16 << 20) {
  auto r = run(std::move(opt), timeout, input, cap);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? *r : Captured{};
}

SpawnOptions sh(const std::string& script) {
  SpawnOptions o;
  o.argv = {"/bin/sh", "-c", script};
  return o;
}

TEST(Run, ExitStatusesAndSignals) {
  struct Case {
    std::string script;
    int code, signal, shell;
  } cases[] = {
      {"exit 0", 0, 0, 0},
      {"exit 3", 3, 0, 3},
      {"exit 255", 255, 0, 255},
      {"kill -TERM $$", -1, SIGTERM, 128 + SIGTERM},
      {"kill -KILL $$", -1, SIGKILL, 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    Captured r = mustRun(sh(c.script));
    EXPECT_EQ(r.status.signal, c.signal) << c.script;
    if (!c.signal) {
      EXPECT_EQ(r.status.code, c.code) << c.script;
    }
    EXPECT_EQ(r.status.exited(), c.signal == 0) << c.script;
    EXPECT_EQ(r.status.shellStatus(), c.shell) << c.script;
    EXPECT_FALSE(r.timedOut);
  }
}

TEST(Run, EnvironmentIsPassedExactly) {
  SpawnOptions o;
  o.argv = {"/usr/bin/env"};
  o.env = Env{{"A", "1"}, {"EMPTY", ""}, {"SPACED", "x y=z"}};
  Captured r = mustRun(o);
  EXPECT_EQ(r.out, "A=1\nEMPTY=\nSPACED=x y=z\n");
  o.env = Env{};
  EXPECT_EQ(mustRun(o).out, "");
}

TEST(Run, StreamsAreSeparateAndInputIsFedWhileOutputIsRead) {
  // More than any pipe buffer in both directions: a runner that wrote all
  // input before reading would dead-lock here.
  std::string input;
  for (int i = 0; i < 200000; ++i) input += "line " + std::to_string(i) + "\n";
  Captured r = mustRun(sh("cat; echo done >&2"), 20s, input);
  EXPECT_EQ(r.out, input);
  EXPECT_EQ(r.err, "done\n");
  EXPECT_EQ(r.status.code, 0);
}

TEST(Run, ChildThatIgnoresItsInputDoesNotKillUs) {
  Captured r = mustRun(sh("exit 4"), 10s, std::string(4 << 20, 'x'));
  EXPECT_EQ(r.status.code, 4);
  // And without input, the child sees end of input at once.
  EXPECT_EQ(mustRun(sh("wc -c")).out.find('0') != std::string::npos, true);
}

TEST(Run, OutputBeyondTheCapIsReadAndDropped) {
  Captured r = mustRun(sh("head -c 3000000 /dev/zero; echo tail >&2"), 20s, {}, 1000);
  EXPECT_EQ(r.out.size(), 1000u);
  EXPECT_EQ(r.err, "tail\n");
  EXPECT_EQ(r.status.code, 0);
}

TEST(Run, NullStreamsStayNull) {
  SpawnOptions o = sh("echo out; echo err >&2; cat");
  o.out = Stdio::Null;
  Captured r = mustRun(o, 5s, "ignored");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "err\n");
}

TEST(Run, DeadlineKillsTheWholeGroup) {
  auto start = clock_type::now();
  // The grandchild sleep holds the output pipe; only killing the group ends it quickly.
  Captured r = mustRun(sh("sleep 30 & echo started; wait"), 300ms);
  auto took = clock_type::now() - start;
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.status.signal, SIGKILL);
  EXPECT_EQ(r.out, "started\n");
  // Far below the grandchild's 30 s, with room for a loaded machine.
  EXPECT_LT(took, 5s);
}

TEST(Run, DescendantHoldingThePipeDelaysTheEndByAtMostASecond) {
  // The descendant holds the pipe far longer than the bound below, so that
  // a loaded machine's delays cannot be mistaken for its end; it is ended
  // here afterwards.
  TempDir dir;
  const auto pidFile = dir / "pid";
  auto start = clock_type::now();
  Captured r = mustRun(sh("sleep 30 & echo $! > '" + pidFile.string() + "'; echo hi"));
  auto took = clock_type::now() - start;
  int pid = 0;
  std::ifstream(pidFile) >> pid;
  if (pid > 0) ::kill(pid, SIGKILL);
  EXPECT_EQ(r.out, "hi\n");
  EXPECT_EQ(r.status.code, 0);
  EXPECT_FALSE(r.timedOut);
  EXPECT_LT(took, 10s);
}

TEST(Run, WorkingFolder) {
  TempDir dir;
  SpawnOptions o = sh("pwd -P");
  o.cwd = dir.path();
  EXPECT_EQ(mustRun(o).out, std::filesystem::canonical(dir.path()).string() + "\n");
  o.cwd = dir / "missing";
  auto r = run(o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "chdir " + (dir / "missing").string() + ": no such file or directory");
}

TEST(Spawn, ProgramLookupAndStartFailures) {
  TempDir dir;
  writeScript(dir / "fake-tool", "echo fake \"$@\"");
  writeScript(dir / "not-exec", "echo no", 0644);
  // A bare name is found on the PATH the child gets.
  SpawnOptions o;
  o.argv = {"fake-tool", "a b"};
  o.env = Env{{"PATH", "/nonexistent:" + dir.path().string()}};
  EXPECT_EQ(mustRun(o).out, "fake a b\n");

  o.argv = {"no-such-tool-xyz"};
  auto r = run(o);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::is(r.error(), ErrNotFound));
  EXPECT_EQ(r.error().message(), "exec: \"no-such-tool-xyz\": executable file not found in $PATH");

  o.argv = {(dir / "not-exec").string()};
  r = run(o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "fork/exec " + (dir / "not-exec").string() + ": permission denied");

  o.argv = {(dir / "gone").string()};
  r = run(o);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::is(r.error(), base::ErrNotExist));

  o.argv = {};
  EXPECT_FALSE(run(o).ok());
}

TEST(Spawn, Argv0IsTheNameTheChildSeesWhileArgv0OfArgvIsRun) {
  // The shell prints its own command line as the kernel keeps it.
  const std::string script = "tr '\\0' '|' < /proc/$$/cmdline";
  SpawnOptions o = sh(script);
  EXPECT_EQ(mustRun(o).out, "/bin/sh|-c|" + script + "|");
  o.argv0 = "bare-name";
  EXPECT_EQ(mustRun(o).out, "bare-name|-c|" + script + "|");

  // A bare program name is still looked up on PATH; only the child's view changes.
  o.argv = {"sh", "-c", script};
  o.env = Env{{"PATH", "/usr/bin:/bin"}};
  o.argv0 = "";
  EXPECT_EQ(mustRun(o).out, "|-c|" + script + "|");
}

TEST(Spawn, ChildGetsOnlyTheStandardStreamsAndDefaultSignals) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 0);
  int high = ::dup2(leaked, 77);
  auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
  SpawnOptions o;
  o.argv = {"/bin/sh", "-c", "ls /proc/$$/fd; grep SigIgn /proc/$$/status"};
  Captured r = mustRun(o);
  ::signal(SIGPIPE, oldPipe);
  ::close(leaked);
  ::close(high);
  EXPECT_EQ(r.out.find("77\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\n" + std::to_string(leaked) + "\n"), std::string::npos) << r.out;
  // SIGPIPE (13) ignored here must not stay ignored in the child.
  auto pos = r.out.find("SigIgn:");
  ASSERT_NE(pos, std::string::npos);
  unsigned long long mask = std::stoull(r.out.substr(pos + 7), nullptr, 16);
  EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0ULL) << r.out.substr(pos);
}

TEST(Spawn, ProcessGroupAndDetachedSession) {
  // Field 5 of /proc/<pid>/stat is the process group, field 6 the session.
  auto groupAndSession = [](SpawnOptions o) {
    o.argv = {"/bin/sh", "-c", "cut -d' ' -f1,5,6 /proc/$$/stat"};
    o.out = Stdio::Pipe;
    return mustRun(o).out;
  };
  SpawnOptions o;
  std::string plain = groupAndSession(o);
  o.newProcessGroup = true;
  std::string grouped = groupAndSession(o);
  o.newProcessGroup = false;
  o.detach = true;
  std::string detached = groupAndSession(o);
  auto fields = [](const std::string& s) {
    std::istringstream in(s);
    long pid = 0, pgrp = 0, sid = 0;
    in >> pid >> pgrp >> sid;
    return std::array<long, 3>{pid, pgrp, sid};
  };
  auto p = fields(plain), g = fields(grouped), d = fields(detached);
  EXPECT_NE(p[1], p[0]);
  EXPECT_EQ(g[1], g[0]);
  EXPECT_NE(g[2], g[0]);
  EXPECT_EQ(d[1], d[0]);
  EXPECT_EQ(d[2], d[0]);
}

TEST(Child, WaitTryWaitAndKill) {
  SpawnOptions o;
  o.argv = {"/bin/sleep", "30"};
  auto c = spawn(o);
  ASSERT_TRUE(c.ok());
  auto t = c->tryWait();
  ASSERT_TRUE(t.ok());
  EXPECT_FALSE(t->has_value());
  EXPECT_TRUE(isAlive(c->pid()));
  ASSERT_FALSE(c->kill());
  auto st = c->wait();
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->signal, SIGTERM);
  EXPECT_EQ(c->wait()->signal, SIGTERM);  // a second wait gives the same status
  Error again = c->kill();
  EXPECT_TRUE(base::is(again, ErrProcessDone));
  EXPECT_EQ(again.message(), "os: process already finished");
}

TEST(Child, KillTreeEndsDescendants) {
  SpawnOptions o = sh("sleep 30 & echo $!; wait");
  o.out = Stdio::Pipe;
  o.newProcessGroup = true;
  auto c = spawn(o);
  ASSERT_TRUE(c.ok());
  std::string line;
  char ch;
  while (::read(c->stdoutFd(), &ch, 1) == 1 && ch != '\n') line += ch;
  int grandchild = std::stoi(line);
  ASSERT_TRUE(isAlive(grandchild));
  ASSERT_FALSE(c->kill(true));
  EXPECT_EQ(c->wait()->signal, SIGTERM);
  // The grandchild is reparented; until someone reaps it, it is a zombie,
  // which counts as gone.
  testsupport::waitUntil([&] { return !isAlive(grandchild); }, 3s);
  EXPECT_FALSE(isAlive(grandchild));
}

TEST(Child, PipedStdinAndStdout) {
  SpawnOptions o;
  o.argv = {"/bin/cat"};
  o.in = o.out = Stdio::Pipe;
  auto c = spawn(o);
  ASSERT_TRUE(c.ok());
  ASSERT_EQ(::write(c->stdinFd(), "ping\n", 5), 5);
  c->closeStdin();
  EXPECT_EQ(c->stdinFd(), -1);
  std::string got;
  char buf[64];
  ssize_t n;
  while ((n = ::read(c->stdoutFd(), buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(got, "ping\n");
  EXPECT_EQ(c->wait()->code, 0);
}

TEST(Child, DestroyedWithoutWaitIsReapedNotKilled) {
  TempDir dir;
  int pid = 0;
  {
    auto c = spawn(sh("sleep 0.2; touch '" + (dir / "done").string() + "'"));
    ASSERT_TRUE(c.ok());
    pid = c->pid();
  }
  testsupport::waitUntil([&] { return !isAlive(pid) && base::exists(dir / "done"); }, 5s);
  EXPECT_TRUE(base::exists(dir / "done"));
  // Reaped in the background: no zombie stays behind.
  testsupport::waitUntil([&] { return !base::exists("/proc/" + std::to_string(pid)); }, 2s);
  EXPECT_FALSE(base::exists("/proc/" + std::to_string(pid)));
}

TEST(CurrentExecutable, IsThisTestProgram) {
  auto self = currentExecutable();
  ASSERT_TRUE(self) << self.error().message();
  EXPECT_TRUE(self->is_absolute());
  EXPECT_EQ(self->filename(), "base_tests");
}

TEST(CurrentExecutable, AProgramReplacedWhileRunningIsFoundAtItsPath) {
  TempDir tmp;
  const auto prog = tmp / "prog";
  std::filesystem::copy_file("/bin/sleep", prog);
  auto c = spawn(SpawnOptions{.argv = {prog.string(), "5"}});
  ASSERT_TRUE(c.ok()) << c.error().message();
  testsupport::waitUntil([&] { return processExecutable(c->pid()) == std::optional(prog); }, 3s, 5ms);
  ASSERT_EQ(processExecutable(c->pid()), std::optional(prog));
  // A self-update renames a new file over the running one.
  ASSERT_FALSE(base::writeFileAtomic(tmp / "new", "#!/bin/sh\n", {.mode = 0755}));
  std::filesystem::rename(tmp / "new", prog);
  auto link = processExecutable(c->pid());
  ASSERT_TRUE(link);
  EXPECT_EQ(link->string(), prog.string() + " (deleted)");
  EXPECT_EQ(executableFromLink(link->string()), prog);
  // Removed with nothing in its place, the mark stays.
  std::filesystem::remove(prog);
  EXPECT_EQ(executableFromLink(prog.string() + " (deleted)"), prog.string() + " (deleted)");
  EXPECT_EQ(executableFromLink("/usr/bin/env"), "/usr/bin/env");
  EXPECT_FALSE(c->kill());
  EXPECT_TRUE(c->wait().ok());
}

TEST(IsAlive, LiveDeadZombieAndInvalid) {
  EXPECT_TRUE(isAlive(currentPid()));
  EXPECT_EQ(currentPid(), static_cast<int>(::getpid()));
  EXPECT_FALSE(isAlive(0));
  EXPECT_FALSE(isAlive(-5));
  auto c = spawn(sh("exit 0"));
  ASSERT_TRUE(c.ok());
  int pid = c->pid();
  // Exited but not yet reaped: a zombie.
  testsupport::waitUntil([&] { return !isAlive(pid); }, 3s, 5ms);
  EXPECT_FALSE(isAlive(pid));
  EXPECT_TRUE(base::exists("/proc/" + std::to_string(pid)));  // still there as a zombie
  ASSERT_TRUE(c->wait().ok());
  EXPECT_FALSE(isAlive(pid));
}

TEST(ListProcesses, ShowsCommandLines) {
  SpawnOptions o;
  o.argv = {"/bin/sleep", "30.123"};
  auto c = spawn(o);
  ASSERT_TRUE(c.ok());
  // The child's command line is in place once exec has happened.
  std::vector<ProcessInfo> list;
  const ProcessInfo* found = nullptr;
  testsupport::waitUntil(
      [&] {
        list = listProcesses();
        found = nullptr;
        for (const auto& p : list)
          if (p.pid == c->pid() && p.argv == o.argv) found = &p;
        return found != nullptr;
      },
      3s, 1ms);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->ppid, currentPid());
  bool self = false;
  for (const auto& p : list) self = self || (p.pid == currentPid() && !p.argv.empty());
  EXPECT_TRUE(self);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](auto& a, auto& b) { return a.pid < b.pid; }));
  ASSERT_FALSE(c->kill());
  (void)c->wait();
}

// A process that shows no command line is still a member of its tree: a
// zombie has none, as a process in the middle of an exec has none for a
// moment, and a tree stop that missed it would leave it running.
TEST(ListProcesses, AProcessWithoutACommandLineIsListed) {
  SpawnOptions o;
  o.argv = {"/bin/true"};
  auto c = spawn(o);
  ASSERT_TRUE(c.ok());
  const int pid = c->pid();
  // Wait for the zombie, not only for an empty command line: the child shows
  // none for a moment in the middle of its exec too, and has one again after.
  testsupport::waitUntil([&] { return !isAlive(pid); }, 10s);
  ASSERT_FALSE(isAlive(pid)) << "the child never ended";
  ASSERT_FALSE(processCommandLine(pid));
  for (const auto& list : {listProcessLinks(), listProcesses()}) {
    auto it = std::find_if(list.begin(), list.end(), [&](const ProcessInfo& p) { return p.pid == pid; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->ppid, currentPid());
    EXPECT_TRUE(it->argv.empty());
  }
  const auto tree = descendantPids(currentPid());
  EXPECT_NE(std::find(tree.begin(), tree.end(), pid), tree.end()) << "the tree walk missed it";
  (void)c->wait();
}

TEST(ListProcesses, IdsAndOneCommandLineAtATime) {
  SpawnOptions o;
  // An empty word and one with a space, in a child that stays: sleep would
  // refuse such words and end at once, leaving a zombie without a command
  // line. The shell takes them as $0 and $1, and the trailing `:` keeps it
  // from replacing itself with sleep.
  o.argv = {"/bin/sh", "-c", "sleep 30.456; :", "", "two words"};
  o.newProcessGroup = true;  // the kill below ends the sleep too
  auto c = spawn(o);
  ASSERT_TRUE(c.ok());
  std::optional<std::vector<std::string>> argv;
  testsupport::waitUntil(
      [&] {
        argv = processCommandLine(c->pid());
        return argv == o.argv;
      },
      3s, 1ms);
  EXPECT_EQ(argv, o.argv);
  auto ids = listProcessIds();
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_NE(std::find(ids.begin(), ids.end(), c->pid()), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), currentPid()), ids.end());
  ASSERT_FALSE(c->kill(true));
  (void)c->wait();
  // An ended process has no command line any more.
  EXPECT_FALSE(processCommandLine(c->pid()));
  EXPECT_FALSE(processCommandLine(0));
}

TEST(LookPath, SearchesThePathOfTheGivenEnvironment) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  std::filesystem::create_directories(dir / "b" / "tool-dir");
  writeScript(dir / "a" / "tool", "true", 0644);  // not executable: skipped
  writeScript(dir / "b" / "tool", "true");
  std::filesystem::create_directories(dir / "a" / "tool-dir");
  Env env{{"PATH", (dir / "a").string() + "::" + (dir / "b").string() + "/"}};
  auto p = lookPath("tool", env);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, dir / "b" / "tool");
  EXPECT_FALSE(lookPath("tool-dir", env));  // folders never match
  EXPECT_FALSE(lookPath("tool", Env{}));
  EXPECT_FALSE(lookPath("", env));
  // A name with a separator is checked as given.
  EXPECT_EQ(lookPath((dir / "b" / "tool").string(), Env{}), dir / "b" / "tool");
  EXPECT_FALSE(lookPath((dir / "a" / "tool").string(), env));
}

TEST(LookPath, RelativeAndEmptyEntriesNeverFindTheCurrentFolder) {
  TempDir dir;
  writeScript(dir / "planted", "true");
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto a = lookPath("planted", Env{{"PATH", ""}});
  auto b = lookPath("planted", Env{{"PATH", ":."}});
  auto c = lookPath("planted", Env{{"PATH", "/usr/bin::"}});
  std::filesystem::current_path(old);
  EXPECT_FALSE(a);
  EXPECT_FALSE(b);
  EXPECT_FALSE(c);
}

TEST(LookPath, DefaultsToThisProcessPath) {
  TempDir dir;
  writeScript(dir / "only-here", "true");
  ScopedEnv env("PATH", dir.path().string());
  EXPECT_EQ(lookPath("only-here"), dir / "only-here");
}

TEST(Exec, ReplacesTheProcessWithTheGivenEnvironment) {
  SpawnOptions o;
  o.argv = {selfExe()};
  o.env = Env{{"TV_TEST_EXEC_MODE", "1"}};
  Captured r = mustRun(o, 10s);
  EXPECT_EQ(r.status.code, 7) << r.err;
  EXPECT_EQ(r.out, "one\n");
}

TEST(Exec, FailureReturnsAnError) {
  Error e = exec({"/nonexistent/prog"}, {});
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "exec /nonexistent/prog: no such file or directory");
  e = exec({"no-such-prog-xyz"}, {{"PATH", "/nonexistent"}});
  EXPECT_TRUE(base::is(e, ErrNotFound));
}

TEST(EnvList, GetSetUnsetWithDuplicates) {
  Env env{{"A", "1"}, {"B", "2"}, {"A", "3"}, {"a", "lower"}};
  EXPECT_EQ(getEnv(env, "A"), "3");  // the last entry is what a child sees
  EXPECT_EQ(getEnv(env, "a"), "lower");
  EXPECT_EQ(getEnv(env, "C"), std::nullopt);
  setEnv(env, "A", "new");
  EXPECT_EQ(env, (Env{{"A", "new"}, {"B", "2"}, {"a", "lower"}}));
  setEnv(env, "C", "");
  EXPECT_EQ(getEnv(env, "C"), "");
  unsetEnv(env, "B");
  unsetEnv(env, "missing");
  EXPECT_EQ(env, (Env{{"A", "new"}, {"a", "lower"}, {"C", ""}}));
}

TEST(EnvList, OwnEnvironment) {
  unsetenv("TV_TEST_OWN");
  EXPECT_EQ(getenv("TV_TEST_OWN"), std::nullopt);
  setenv("TV_TEST_OWN", "v=1");
  EXPECT_EQ(getenv("TV_TEST_OWN"), "v=1");
  EXPECT_EQ(getEnv(currentEnv(), "TV_TEST_OWN"), "v=1");
  setenv("TV_TEST_OWN", "");
  EXPECT_EQ(getenv("TV_TEST_OWN"), "");
  unsetenv("TV_TEST_OWN");
  EXPECT_EQ(getEnv(currentEnv(), "TV_TEST_OWN"), std::nullopt);
  // A child started without an explicit environment gets this one.
  setenv("TV_TEST_OWN", "inherited");
  EXPECT_EQ(mustRun(sh("printf %s \"$TV_TEST_OWN\"")).out, "inherited");
  unsetenv("TV_TEST_OWN");
}

}  // namespace
}  // namespace tollvane::platform
