// Child processes, the environment, liveness and executable lookup.
// Every child gets an explicit environment and explicit standard streams.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tollvane::platform {

using base::Error;
using base::Result;

// An environment as an ordered list of NAME=value entries' parts. Names are
// compared exactly here (on Windows, without regard to case).
using Env = std::vector<std::pair<std::string, std::string>>;

class ProcessSet;

Env currentEnv();
std::optional<std::string> getEnv(const Env& env, const std::string& name);
void setEnv(Env& env, const std::string& name, const std::string& value);
void unsetEnv(Env& env, const std::string& name);
// The process's own environment.
std::optional<std::string> getenv(const std::string& name);
void setenv(const std::string& name, const std::string& value);
void unsetenv(const std::string& name);

enum class Stdio { Inherit, Pipe, Null };

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is the program (a path, or a name looked up on PATH)
  // The name the child sees as its argv[0] (a tool's bare name while argv[0]
  // is its full path); default: argv[0] as given.
  std::optional<std::string> argv0;
  std::optional<Env> env;  // the child's whole environment; default: this process's
  std::optional<std::filesystem::path> cwd;
  Stdio in = Stdio::Inherit, out = Stdio::Inherit, err = Stdio::Inherit;
  bool newProcessGroup = false;  // own process group (for killing a tree)
  bool detach = false;           // new session, no controlling terminal; not waited for
  // Standard output and error both appended to this file (created owner-only
  // when missing) instead of `out` and `err`.
  std::optional<std::filesystem::path> appendOutput;
  // The set the child joins, and with it everything it starts
  // (base/platform/process_set.h); it must outlive the start only.
  const ProcessSet* processSet = nullptr;
};

struct ExitStatus {
  int code = 0;    // exit code when the child exited
  int signal = 0;  // the signal that ended it, else 0
  bool exited() const { return signal == 0; }
  // The status a shell reports: the code, or 128 + signal.
  int shellStatus() const { return signal ? 128 + signal : code; }
};

class Child {
 public:
  Child() = default;
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  int pid() const { return pid_; }
  // Pipe ends of this side (-1 when not piped). Ownership stays with Child.
  int stdinFd() const { return in_; }
  int stdoutFd() const { return out_; }
  int stderrFd() const { return err_; }
  void closeStdin();

  Result<ExitStatus> wait();
  // Waits until the child has ended without reaping it: its id stays its
  // own (no signal to it can reach a new process) until wait() or tryWait().
  Error waitEnded();
  // Polls: nullopt while the child runs.
  Result<std::optional<ExitStatus>> tryWait();
  // Sends the terminate signal (or kills on Windows); `tree` ends its process
  // group when it was started with one of its own (newProcessGroup or
  // detach), else only the child.
  Error kill(bool tree = false);
  // Sends `sig` to the child, or with `tree` to its process group (when it
  // was started with one of its own). ErrProcessDone once it has been reaped.
  Error signal(int sig, bool tree = false);

 private:
  friend Result<Child> spawn(const SpawnOptions&);
  void dispose();  // closes the pipe ends and hands an unreaped child to a background reaper
  int pid_ = -1, in_ = -1, out_ = -1, err_ = -1;
  bool reaped_ = false;
  bool ownGroup_ = false;
  ExitStatus status_;
};

// "os: process already finished": a signal to a child that has been reaped.
extern const base::Sentinel ErrProcessDone;
// "executable file not found in $PATH": spawn/exec of a name not on PATH.
extern const base::Sentinel ErrNotFound;

// Starts a child. A bare program name is looked up on the PATH of the
// environment the child gets. A Child destroyed without a wait is reaped in
// the background; it is never killed by the destruction.
Result<Child> spawn(const SpawnOptions& opt);

struct Captured {
  ExitStatus status;
  std::string out, err;
  bool timedOut = false;
};
// Runs a child to its end with piped output (each stream capped at `cap`
// bytes; the rest is read and dropped) and standard input from `input`.
// At the deadline the child (and its group) is killed and timedOut is set.
// A stream the caller set to Stdio::Null stays null. With a timeout the child
// gets its own process group. Output that descendants keep open after the
// child has ended is read for at most one more second.
inline constexpr std::size_t kRunOutputCap = 16 << 20;
Result<Captured> run(SpawnOptions opt, std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                     std::string_view input = {}, std::size_t cap = kRunOutputCap);

// Whether a process with this id exists (a zombie counts as gone).
bool isAlive(int pid);
// The parent of the process with this id, as the system has it now;
// nothing when no such process exists.
std::optional<int> parentPid(int pid);
// Whether the process with this id is stopped (by a stop signal, a
// suspended terminal job or a tracer): it makes no progress until resumed.
bool processStopped(int pid);
// Asks the process with this id to end (force: ends it at once, SIGKILL on
// POSIX). ErrProcessDone when no such process exists.
Error terminateProcess(int pid, bool force);
// The executable file a running process was started from, when it can be read.
std::optional<std::filesystem::path> processExecutable(int pid);
int currentPid();
// Ends this process with the status once the standard streams are flushed,
// without the usual exit's teardown (static destructors, libraries' exit
// handlers). For a process that leaves threads running and will not wait for
// them: the teardown would free what they still use.
[[noreturn]] void exitWithoutTeardown(int status);
// The absolute path of this process's own executable. When the file was
// replaced while the process runs (a self-update renamed a new one over it),
// this is the path the new file now has.
Result<std::filesystem::path> currentExecutable();
// The path a process's executable link names: the kernel marks a file that
// has since been replaced or removed with " (deleted)"; the mark is dropped
// when a file exists again at the unmarked path.
std::filesystem::path executableFromLink(const std::string& link);

struct ProcessInfo {
  int pid = 0;
  int ppid = 0;
  int pgid = 0;                   // its process group
  std::vector<std::string> argv;  // the command line as the process was started; empty when none can be read
};
// The processes that can be read (those that end meanwhile are left out), in
// increasing pid order, with their parents and groups but no command line:
// what a walk of a process tree needs. A member with no command line to show
// (a process in the middle of an exec, a zombie) is listed all the same.
std::vector<ProcessInfo> listProcessLinks();
// The same, with each one's command line. Kernel threads, zombies and a
// process in the middle of an exec have none to show: their argv is empty.
std::vector<ProcessInfo> listProcesses();
// The ids of the running processes, in increasing order, without reading
// anything else of them.
std::vector<int> listProcessIds();
// One process's command line; nothing when it cannot be read (it has ended,
// or is a kernel thread or a zombie).
std::optional<std::vector<std::string>> processCommandLine(int pid);

// Finds an executable on the PATH of `env` (default: this process's), as a
// shell would. Names with a separator are checked as given.
std::optional<std::filesystem::path> lookPath(const std::string& name, const std::optional<Env>& env = std::nullopt);

// Replaces the current process image (POSIX exec); returns only on failure.
Error exec(const std::vector<std::string>& argv, const Env& env);

}  // namespace tollvane::platform

namespace tollvane::platform {

// When the process with this id was started, in whole seconds since the Unix
// epoch; nothing when no such process exists or its start cannot be read.
std::optional<std::uint64_t> processStartTime(int pid);

}  // namespace tollvane::platform

namespace tollvane::platform {

// Tells when a process ends without looking at it in a loop: a thread of its
// own waits on the process's exit (a pidfd on Linux) and then calls `onEnd`,
// so that a waiter sleeping on its own signal wakes at once. Inactive where
// the system offers no such wait: watching() is false and the waiter looks
// at the process itself. The process is never reaped here.
class ExitWatch {
 public:
  ExitWatch(int pid, std::function<void()> onEnd);
  ~ExitWatch();  // stops the watching thread
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;

  // Whether the end will be reported (false when inactive or the wait failed).
  bool watching() const;
  // Whether the end has been seen.
  bool ended() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace tollvane::platform
