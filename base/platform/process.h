// Child processes, the environment, liveness and executable lookup.
// Every child gets an explicit environment and explicit standard streams.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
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
  std::vector<std::string> argv;         // argv[0] is the program (a path, or a name looked up on PATH)
  std::optional<Env> env;                // the child's whole environment; default: this process's
  std::optional<std::filesystem::path> cwd;
  Stdio in = Stdio::Inherit, out = Stdio::Inherit, err = Stdio::Inherit;
  bool newProcessGroup = false;          // own process group (for killing a tree)
  bool detach = false;                   // new session, no controlling terminal; not waited for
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
  // Polls: nullopt while the child runs.
  Result<std::optional<ExitStatus>> tryWait();
  // Sends the terminate signal (or kills on Windows); `tree` ends its process group.
  Error kill(bool tree = false);

 private:
  friend Result<Child> spawn(const SpawnOptions&);
  int pid_ = -1, in_ = -1, out_ = -1, err_ = -1;
  bool reaped_ = false;
};

Result<Child> spawn(const SpawnOptions& opt);

struct Captured {
  ExitStatus status;
  std::string out, err;
  bool timedOut = false;
};
// Runs a child to its end with piped output (each stream capped at `cap`
// bytes; the rest is read and dropped) and standard input from `input`.
// At the deadline the child (and its group) is killed and timedOut is set.
Result<Captured> run(SpawnOptions opt, std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                     std::string_view input = {}, std::size_t cap = 16 << 20);

// Whether a process with this id exists (a zombie counts as gone).
bool isAlive(int pid);
int currentPid();

// Finds an executable on the PATH of `env` (default: this process's), as a
// shell would. Names with a separator are checked as given.
std::optional<std::filesystem::path> lookPath(const std::string& name, const std::optional<Env>& env = std::nullopt);

// Replaces the current process image (POSIX exec); returns only on failure.
Error exec(const std::vector<std::string>& argv, const Env& env);

}  // namespace tollvane::platform
