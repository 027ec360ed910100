// POSIX side of base/platform/process.h: posix_spawn with explicit
// environment, folder and standard streams; waiting, signals, capture with a
// deadline, liveness, PATH lookup, exec and the process list from /proc.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "base/fs.h"
#include "base/platform/posix/own_children_posix.h"
#include "base/platform/posix/pipe_write_posix.h"
#include "base/platform/process.h"
#include "base/platform/process_set.h"
#include "base/platform/syserror.h"
#include "base/strings.h"

extern char** environ;

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace tollvane::platform {

// Returned by signal() and terminateProcess() when the target is already gone, so callers can tell
// that from a real failure such as missing permission.
const base::Sentinel ErrProcessDone{"os: process already finished"};
const base::Sentinel ErrNotFound{"executable file not found in $PATH"};

namespace {

// Serializes the four environment functions below. Code that calls ::getenv or ::setenv directly
// is not covered by it.
std::mutex& envMutex() {
  static std::mutex m;
  return m;
}

// An exit with 3 gives code 3; an end by SIGKILL gives signal 9 and code -1, so a signalled child
// cannot pass for a success.
ExitStatus fromWaitStatus(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) {
    s.code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    s.signal = WTERMSIG(st);
    s.code = -1;
  }
  return s;
}

// NUL-terminated pointer arrays for exec-style calls.
struct CStrings {
  std::vector<std::string> items;
  std::vector<char*> ptrs;
  // The pointers are built on each call because moving or changing `items` can move the characters
  // they point to. The result holds only while this object lives and `items` stays as it is.
  char** get() {
    ptrs.clear();
    for (auto& s : items) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    return ptrs.data();
  }
};

CStrings envStrings(const Env& env) {
  CStrings c;
  c.items.reserve(env.size());
  for (const auto& [k, v] : env) {
    std::string& entry = c.items.emplace_back();
    entry.reserve(k.size() + 1 + v.size());
    entry.append(k).append(1, '=').append(v);
  }
  return c;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  // Folders usually carry the execute bit too, so only regular files are accepted. stat() follows
  // links, so a link to a program counts.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

base::Error notFound(const std::string& name) {
  return base::Error::Wrapf(ErrNotFound, "exec: \"" + name + "\": executable file not found in $PATH");
}

// The program to start: a name with a separator as given, else from PATH.
base::Result<std::string> resolveProgram(const std::string& name, const Env& env) {
  if (name.empty()) return base::Error::New("exec: no command");
  // Passed on without a check; if it cannot be run, posix_spawn() or execve() reports that.
  if (name.find('/') != std::string::npos) return name;
  auto p = lookPath(name, env);
  if (!p) return notFound(name);
  return p->string();
}

// Adds the flag to those already set. On a pipe it affects this end only, so the child's end keeps
// blocking as programs expect.
void setNonBlocking(int fd) {
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// Setting the variable to -1 makes a second close do nothing, which closePipes() and dispose()
// depend on.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Waits on a detached thread for a child whose owner no longer cares, so that it does not remain a
// zombie and its id leaves the set of own children.
void reapInBackground(int pid) {
  try {
    std::thread([pid] {
      int st = 0;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      posix::forgetOwnChild(pid);
    }).detach();
  } catch (...) {
    // No thread to spare: the child stays a zombie until this process ends.
  }
}

}  // namespace

std::mutex& posix::ownChildrenLock() {
  static std::mutex m;
  return m;
}

std::unordered_set<int>& posix::ownChildren() {
  static std::unordered_set<int> pids;
  return pids;
}

// Takes the lock itself, so it must not be called while ownChildrenLock() is held: std::mutex is
// not recursive.
void posix::forgetOwnChild(int pid) {
  std::lock_guard l(ownChildrenLock());
  ownChildren().erase(pid);
}

// ---- environment -------------------------------------------------------------

Env currentEnv() {
  std::lock_guard<std::mutex> lk(envMutex());
  Env env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    if (eq == std::string_view::npos) {
      env.emplace_back(std::string(kv), std::string());
    } else {
      env.emplace_back(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
    }
  }
  return env;
}

std::optional<std::string> getenv(const std::string& name) {
  std::lock_guard<std::mutex> lk(envMutex());
  const char* v = ::getenv(name.c_str());
  if (!v) return std::nullopt;
  // Copied while the lock is held, because a later setenv() or unsetenv() can invalidate the
  // pointer.
  return std::string(v);
}

void setenv(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lk(envMutex());
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetenv(const std::string& name) {
  std::lock_guard<std::mutex> lk(envMutex());
  ::unsetenv(name.c_str());
}

// ---- lookup -------------------------------------------------------------------

std::optional<std::filesystem::path> lookPath(const std::string& name, const std::optional<Env>& env) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return std::filesystem::path(name);
    return std::nullopt;
  }
  // A given environment is searched by its own PATH, even when that is missing; this process's
  // PATH is used only when none was given.
  std::optional<std::string> path = env ? getEnv(*env, "PATH") : getenv("PATH");
  if (!path) return std::nullopt;
  for (std::string_view dir : base::split(*path, ":")) {
    // Empty and relative entries would find programs in the current folder;
    // they are skipped so a planted file there is never run.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (isExecutableFile(candidate)) return std::filesystem::path(candidate);
    }
  }
  return std::nullopt;
}

// ---- Child --------------------------------------------------------------------

Child::Child(Child&& o) noexcept
    : pid_(o.pid_),
      in_(o.in_),
      out_(o.out_),
      err_(o.err_),
      reaped_(o.reaped_),
      ownGroup_(o.ownGroup_),
      status_(o.status_) {
  // With its id and descriptors at -1, the moved-from object closes and reaps nothing when it is
  // destroyed.
  o.pid_ = o.in_ = o.out_ = o.err_ = -1;
  o.reaped_ = false;
}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    // Gives up the child held so far, as the destructor would, before taking over the other.
    dispose();
    pid_ = o.pid_;
    in_ = o.in_;
    out_ = o.out_;
    err_ = o.err_;
    reaped_ = o.reaped_;
    ownGroup_ = o.ownGroup_;
    status_ = o.status_;
    o.pid_ = o.in_ = o.out_ = o.err_ = -1;
    o.reaped_ = false;
  }
  return *this;
}

Child::~Child() { dispose(); }

void Child::dispose() {
  closeFd(in_);
  closeFd(out_);
  closeFd(err_);
  // Letting go of a Child does not end its process. One that has already ended is reaped here; one
  // still running is left to a background thread.
  if (pid_ > 0 && !reaped_) {
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == 0) reapInBackground(pid_);
    else posix::forgetOwnChild(pid_);
  }
  pid_ = -1;
}

void Child::closeStdin() { closeFd(in_); }

Result<ExitStatus> Child::wait() {
  if (reaped_) return status_;
  if (pid_ <= 0) return base::Error::New("wait: process not started");
  int st = 0;
  for (;;) {
    if (::waitpid(pid_, &st, 0) >= 0) break;
    if (errno == EINTR) continue;
    // ECHILD says there is no such child to wait for, so its id must not stay in the set, where it
    // could later stand for an unrelated process.
    if (errno == ECHILD) posix::forgetOwnChild(pid_);
    return base::wrap(errnoError(errno), "wait");
  }
  posix::forgetOwnChild(pid_);
  reaped_ = true;
  status_ = fromWaitStatus(st);
  return status_;
}

// Waits for the end without reaping: WNOWAIT keeps the zombie, so the id cannot be reused yet and
// a later wait() still gets the status.
Error Child::waitEnded() {
  if (reaped_) return {};
  if (pid_ <= 0) return base::Error::New("wait: process not started");
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0) return {};
    if (errno == EINTR) continue;
    return base::wrap(errnoError(errno), "wait");
  }
}

Result<std::optional<ExitStatus>> Child::tryWait() {
  if (reaped_) return std::optional<ExitStatus>(status_);
  if (pid_ <= 0) return base::Error::New("wait: process not started");
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    if (errno == ECHILD) posix::forgetOwnChild(pid_);
    return base::wrap(errnoError(errno), "wait");
  }
  // Still running, which is reported as an empty optional and not as an error.
  if (r == 0) return std::optional<ExitStatus>();
  posix::forgetOwnChild(pid_);
  reaped_ = true;
  status_ = fromWaitStatus(st);
  return std::optional<ExitStatus>(status_);
}

// With `tree`, a child that leads its own group is signalled together with that group; any other
// child is signalled alone.
Error Child::signal(int sig, bool tree) {
  if (pid_ <= 0) return base::Error::New("process not started");
  if (tree && ownGroup_) {
    // The group id stays reserved while any member lives, so the group can
    // be signalled even after its leader has been reaped.
    if (::kill(-pid_, sig) == 0) return {};
    if (errno == ESRCH) return ErrProcessDone;
    return errnoError(errno);
  }
  // Once reaped, the id may already belong to another process, so nothing is sent.
  if (reaped_) return ErrProcessDone;
  if (::kill(pid_, sig) == 0) return {};
  if (errno == ESRCH) return ErrProcessDone;
  return errnoError(errno);
}

// Sends SIGTERM, which a process can catch or ignore. run() passes SIGKILL to signal() when its
// time is up.
Error Child::kill(bool tree) { return signal(SIGTERM, tree); }

// ---- spawn --------------------------------------------------------------------

Result<Child> spawn(const SpawnOptions& opt) {
  if (opt.argv.empty()) return base::Error::New("exec: no command");
  // The caller's environment is used where it is, not copied, unless the
  // child joins a set, whose mark it then gets.
  std::optional<Env> own;
  // A copy is made when no environment was given or when the set's mark must be added; otherwise
  // the reference below points straight at the caller's.
  if (!opt.env || opt.processSet) own = opt.env ? *opt.env : currentEnv();
  if (opt.processSet) setEnv(*own, std::string(kProcessSetVariable), opt.processSet->id());
  const Env& env = own ? *own : *opt.env;
  auto prog = resolveProgram(opt.argv[0], env);
  if (!prog) return prog.error();
  // Checked before the spawn so that a bad folder is reported by name; posix_spawn() returns one
  // code that does not say which step failed.
  if (opt.cwd) {
    struct stat st {};
    if (::stat(opt.cwd->c_str(), &st) != 0) return pathError("chdir", *opt.cwd, errno);
    if (!S_ISDIR(st.st_mode)) return pathError("chdir", *opt.cwd, ENOTDIR);
  }

  // The -1 entries let closePipes() run at any stage, closing just the ends that are open.
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  const Stdio modes[3] = {opt.in, opt.out, opt.err};
  auto closePipes = [&] {
    for (auto& p : pipes) {
      closeFd(p[0]);
      closeFd(p[1]);
    }
  };
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == Stdio::Pipe && ::pipe2(pipes[i], O_CLOEXEC) != 0) {
      int e = errno;
      closePipes();
      return base::wrap(errnoError(e), "pipe");
    }
  }

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == Stdio::Pipe) {
      // The child reads stdin from the pipe's read end and writes to the write ends.
      posix_spawn_file_actions_adddup2(&fa, i == 0 ? pipes[i][0] : pipes[i][1], i);
    } else if (modes[i] == Stdio::Null) {
      posix_spawn_file_actions_addopen(&fa, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  // Added after the loop above, so it replaces whatever was chosen for stdout and stderr. Both
  // then share one open file in append mode.
  if (opt.appendOutput) {
    posix_spawn_file_actions_addopen(&fa, 1, opt.appendOutput->c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  }
  // Nothing but the three standard streams reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  // File actions run in the order they are added. The folder changes last, so a relative
  // `appendOutput` is resolved against this process's folder, while a relative program path is
  // resolved against the new one.
  if (opt.cwd) posix_spawn_file_actions_addchdir_np(&fa, opt.cwd->c_str());

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t mask, def;
  // An empty mask lets the child start with no signal blocked, whatever the calling thread blocks.
  // SIGKILL and SIGSTOP are left out of the second set because their handling cannot be changed.
  sigemptyset(&mask);
  sigfillset(&def);
  sigdelset(&def, SIGKILL);
  sigdelset(&def, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &mask);
  // Signals this process ignores (SIGPIPE in servers) are not passed on.
  posix_spawnattr_setsigdefault(&attr, &def);
  // A new session already brings a group of its own, and a session leader may not change its
  // group, so the two flags are not combined.
  if (opt.detach) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (opt.newProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means one named after the child's own id, which is why signal() can address the
    // group as -pid_.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  CStrings args;
  args.items = opt.argv;
  // Changes only the name the child sees for itself; the program was already found from the real
  // argv[0].
  if (opt.argv0) args.items[0] = *opt.argv0;
  CStrings envs = envStrings(env);
  pid_t pid = -1;
  int rc;
  {
    std::lock_guard l(posix::ownChildrenLock());
    rc = ::posix_spawn(&pid, prog->c_str(), &fa, &attr, args.get(), envs.get());
    if (rc == 0) posix::ownChildren().insert(pid);
  }
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);

  // The child has its own copies of these ends. If this process kept the write ends open, reading
  // the child's output would never reach its end.
  closeFd(pipes[0][0]);
  closeFd(pipes[1][1]);
  closeFd(pipes[2][1]);
  if (rc != 0) {
    // The child's ends are already -1, so this closes the three that remain here.
    closePipes();
    return base::wrap(errnoError(rc), "fork/exec " + *prog);
  }
  Child c;
  c.pid_ = pid;
  c.in_ = pipes[0][1];
  c.out_ = pipes[1][0];
  c.err_ = pipes[2][0];
  c.ownGroup_ = opt.detach || opt.newProcessGroup;
  return c;
}

// ---- run ----------------------------------------------------------------------

Result<Captured> run(SpawnOptions opt, std::optional<std::chrono::milliseconds> timeout, std::string_view input,
                     std::size_t cap) {
  using clock = std::chrono::steady_clock;
  const bool bounded = timeout.has_value();
  // The deadline below kills by group. Without a group of its own, only the child would be killed
  // and its descendants would run on; a detached child has one already.
  if (bounded && !opt.detach) opt.newProcessGroup = true;
  // Any mode but Null becomes a pipe, so an inherited stream is captured as well.
  if (opt.in != Stdio::Null) opt.in = Stdio::Pipe;
  if (opt.out != Stdio::Null) opt.out = Stdio::Pipe;
  if (opt.err != Stdio::Null) opt.err = Stdio::Pipe;
  auto spawned = spawn(opt);
  if (!spawned) return spawned.error();
  Child child = std::move(*spawned);

  Captured res;
  const int outFd = child.stdoutFd(), errFd = child.stderrFd();
  bool outOpen = outFd >= 0, errOpen = errFd >= 0;
  if (outOpen) setNonBlocking(outFd);
  if (errOpen) setNonBlocking(errFd);
  if (child.stdinFd() >= 0) {
    // With nothing to send, stdin is closed at once, and a child that reads it sees the end
    // instead of waiting.
    if (input.empty()) {
      child.closeStdin();
    } else {
      setNonBlocking(child.stdinFd());
    }
  }
  // Becomes readable when the child ends, so poll() can wait for that too. If it is -1, the loop
  // looks at the child every 10 ms.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));

  auto drain = [&](int fd, std::string& into, bool& open) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        // Output past the cap is still read, then dropped, or the child would block on a full
        // pipe. With a cap of 10 and 8 bytes held, a read of 5 keeps 2.
        std::size_t room = into.size() < cap ? cap - into.size() : 0;
        into.append(buf, std::min(room, static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      open = false;  // end of output, or a read error
      return;
    }
  };

  // Descendants may keep the output pipes open after the child has ended;
  // their output is read for this long before the run is considered over.
  constexpr auto kExitGrace = std::chrono::seconds(1);
  const auto deadline = bounded ? clock::now() + *timeout : clock::time_point::max();
  std::size_t written = 0;
  bool exited = false;
  clock::time_point exitedAt;

  for (;;) {
    if (!exited) {
      auto t = child.tryWait();
      if (!t) {
        if (pidfd >= 0) ::close(pidfd);
        return t.error();
      }
      if (*t) {
        exited = true;
        exitedAt = clock::now();
        // The input has lost its reader, so the rest of it is not sent.
        child.closeStdin();
      }
    }
    if (exited && !outOpen && !errOpen) break;
    auto now = clock::now();
    if (exited && now - exitedAt >= kExitGrace) break;
    // The loop goes on after the kill, so that the end is noticed and the last output is
    // collected. `timedOut` keeps the signal from being sent again.
    if (bounded && !res.timedOut && now >= deadline) {
      (void)child.signal(SIGKILL, true);
      res.timedOut = true;
      child.closeStdin();
    }

    pollfd fds[4];
    int n = 0, outIdx = -1, errIdx = -1, inIdx = -1;
    if (outOpen) fds[outIdx = n++] = {outFd, POLLIN, 0};
    if (errOpen) fds[errIdx = n++] = {errFd, POLLIN, 0};
    if (child.stdinFd() >= 0) fds[inIdx = n++] = {child.stdinFd(), POLLOUT, 0};
    // No index is kept: the entry only wakes poll(), and tryWait() at the top of the loop then
    // finds the end.
    if (!exited && pidfd >= 0) fds[n++] = {pidfd, POLLIN, 0};

    long waitMs = -1;
    // Lowers the wait to the nearest of the given moments. Rounding up matters: 0.4 ms becomes 1
    // ms, where 0 would keep the loop spinning until the moment came.
    auto until = [&](clock::time_point t) {
      long ms = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(t - now).count());
      ms = std::max(ms, 0L);
      waitMs = waitMs < 0 ? ms : std::min(waitMs, ms);
    };
    if (!exited && pidfd < 0) until(now + std::chrono::milliseconds(10));
    if (exited) until(exitedAt + kExitGrace);
    if (bounded && !res.timedOut) until(deadline);
    // With no moment set, -1 is the smaller value and poll() waits without limit. A wait of 200000
    // ms is cut to 60000, and the next round works out the rest.
    int r = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min(waitMs, 60000L)));
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      if (pidfd >= 0) ::close(pidfd);
      return base::wrap(errnoError(e), "poll");
    }
    if (outIdx >= 0 && fds[outIdx].revents) drain(outFd, res.out, outOpen);
    if (errIdx >= 0 && fds[errIdx].revents) drain(errFd, res.err, errOpen);
    if (inIdx >= 0 && fds[inIdx].revents) {
      // The reading end is gone, so no more input can be delivered.
      if (fds[inIdx].revents & (POLLERR | POLLHUP)) {
        child.closeStdin();
      } else {
        ssize_t w = posix::writeNoSigpipe(child.stdinFd(), input.data() + written, input.size() - written);
        // A pipe may take only part of the input; the next write continues from this offset.
        if (w > 0) written += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written >= input.size()) child.closeStdin();
      }
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  // The loop ends only after tryWait() has reaped the child, so this returns the stored status
  // without blocking.
  auto st = child.wait();
  if (!st) return st.error();
  res.status = *st;
  return res;
}

// ---- liveness, list, exec -------------------------------------------------------

namespace {

// The state letter and parent id from /proc/<pid>/stat; the command name in
// parentheses may itself hold blanks and parentheses, so parsing starts after
// the last ')'.
bool procStat(int pid, char& state, int& ppid, int* pgid = nullptr) {
  auto text = base::readFile("/proc/" + std::to_string(pid) + "/stat", 1 << 16);
  if (!text) return false;
  auto close = text->rfind(')');
  // In "42 (sh) S 7 42" the last ')' is at 6, so the state is at 8 and the parent id starts at 10.
  // Text that stops short of that is refused.
  if (close == std::string::npos || close + 4 > text->size()) return false;
  state = (*text)[close + 2];
  char* end = nullptr;
  ppid = static_cast<int>(std::strtol(text->c_str() + close + 4, &end, 10));
  // The process group follows the parent.
  if (pgid) *pgid = static_cast<int>(std::strtol(end, nullptr, 10));
  return true;
}

}  // namespace

bool isAlive(int pid) {
  if (pid <= 0) return false;
  // Signal 0 only tests for the process. A failure with EPERM means it exists but belongs to
  // someone else, so only ESRCH counts as gone.
  const auto gone = [pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; };
  if (gone()) return false;
  char state = 0;
  int ppid = 0;
  // A zombie still has an id and answers kill(), but it no longer runs and is not counted as
  // alive.
  if (procStat(pid, state, ppid)) return state != 'Z' && state != 'X';
  // A zombie reaped between the two looks has no /proc entry left: ask
  // again rather than call it alive.
  return !gone();
}

std::optional<int> parentPid(int pid) {
  char state = 0;
  int ppid = 0;
  if (pid <= 0 || !procStat(pid, state, ppid)) return std::nullopt;
  return ppid;
}

// 'T' is a process stopped by a signal and 't' one stopped by a tracer. A process that cannot be
// read counts as not stopped.
bool processStopped(int pid) {
  char state = 0;
  int ppid = 0;
  return pid > 0 && procStat(pid, state, ppid) && (state == 'T' || state == 't');
}

Error terminateProcess(int pid, bool force) {
  // kill() gives 0 and negative ids a wider meaning: 0 is the caller's whole group and -1 every
  // process it may signal. They must not get through.
  if (pid <= 0) return ErrProcessDone;
  if (::kill(pid, force ? SIGKILL : SIGTERM) == 0) return {};
  if (errno == ESRCH) return ErrProcessDone;
  return errnoError(errno);
}

// Returns the link text as it stands, so for a program file that was removed it ends in "
// (deleted)". Only currentExecutable() resolves that.
std::optional<std::filesystem::path> processExecutable(int pid) {
  if (pid <= 0) return std::nullopt;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

int currentPid() { return static_cast<int>(::getpid()); }

Result<std::filesystem::path> currentExecutable() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error::New("readlink /proc/self/exe: " + ec.message());
  return executableFromLink(self.string());
}

// Linux adds the mark when the running file was unlinked, as happens when a program is replaced on
// disk. "/opt/app (deleted)" gives "/opt/app" if a file is there again; otherwise the text is
// returned unchanged.
std::filesystem::path executableFromLink(const std::string& link) {
  constexpr std::string_view mark = " (deleted)";
  std::error_code ec;
  // A file whose real name ends in the mark exists under the full text, and so it is left alone.
  if (link.size() > mark.size() && link.compare(link.size() - mark.size(), mark.size(), mark) == 0 &&
      !std::filesystem::exists(link, ec)) {
    std::filesystem::path replaced = link.substr(0, link.size() - mark.size());
    if (std::filesystem::exists(replaced, ec)) return replaced;
  }
  return link;
}

// Ids in ascending order. An unreadable /proc gives an empty list, with no error to tell the two
// apart.
std::vector<int> listProcessIds() {
  std::vector<int> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    out.push_back(std::atoi(e->d_name));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::vector<std::string>> processCommandLine(int pid) {
  auto cmd = base::readFile("/proc/" + std::to_string(pid) + "/cmdline", 1 << 20);
  // Kernel threads and zombies have an empty command line, so they give nullopt too.
  if (!cmd || cmd->empty()) return std::nullopt;
  std::vector<std::string> argv;
  std::string_view rest(*cmd);
  // Each argument ends in a NUL. Dropping the last one turns "ls\0-l\0" into two arguments instead
  // of three, while empty arguments in between are kept.
  if (rest.back() == '\0') rest.remove_suffix(1);
  for (;;) {
    auto nul = rest.find('\0');
    argv.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return argv;
}

std::vector<ProcessInfo> listProcessLinks() {
  std::vector<ProcessInfo> out;
  for (int pid : listProcessIds()) {
    ProcessInfo info;
    info.pid = pid;
    char state = 0;
    // The process may have ended since the ids were listed; it is left out.
    if (!procStat(pid, state, info.ppid, &info.pgid)) continue;
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<ProcessInfo> listProcesses() {
  auto out = listProcessLinks();
  for (auto& p : out) {
    // Without a readable command line the entry stays in the list with its `argv` empty.
    if (auto argv = processCommandLine(p.pid)) p.argv = std::move(*argv);
  }
  return out;
}

// Replaces this process, so it returns only on failure. Unlike spawn(), it closes no descriptors
// and resets no signals: those without close-on-exec stay open in the new program.
Error exec(const std::vector<std::string>& argv, const Env& env) {
  if (argv.empty()) return base::Error::New("exec: no command");
  auto prog = resolveProgram(argv[0], env);
  if (!prog) return prog.error();
  CStrings args;
  args.items = argv;
  CStrings envs = envStrings(env);
  ::execve(prog->c_str(), args.get(), envs.get());
  return base::wrap(errnoError(errno), "exec " + *prog);
}

}  // namespace tollvane::platform
