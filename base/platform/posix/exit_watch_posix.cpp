// The exit watch on a process descriptor: a thread polls the pidfd and the
// read end of a pipe whose write end the destructor closes. Where the kernel
// gives no process descriptor (a kernel before 5.3, or
// another system) the watch is inactive.
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "base/platform/process.h"

#if defined(__linux__) && !defined(SYS_pidfd_open)
#define SYS_pidfd_open 434
#endif

namespace tollvane::platform {

struct ExitWatch::State {
  std::atomic<bool> ended{false}, failed{false};
  int quit = -1;  // closing it ends the watching thread's poll
  std::thread thread;
};

ExitWatch::ExitWatch(int pid, std::function<void()> onEnd) : s_(std::make_unique<State>()) {
#ifdef __linux__
  if (pid <= 0) return;
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return;
  int quit[2];
  if (::pipe2(quit, O_CLOEXEC) != 0) {
    ::close(pidfd);
    return;
  }
  s_->quit = quit[1];
  State* s = s_.get();
  s_->thread = std::thread([s, pidfd, quitRead = quit[0], onEnd = std::move(onEnd)] {
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {quitRead, POLLIN, 0}};
    int n;
    while ((n = ::poll(fds, 2, -1)) < 0 && errno == EINTR) {
    }
    ::close(pidfd);
    ::close(quitRead);
    if (n > 0 && fds[1].revents != 0) return;  // the watch is over
    // The end, or a failed watch that leaves the waiter to its own looks.
    (n > 0 && fds[0].revents != 0 ? s->ended : s->failed) = true;
    if (onEnd) onEnd();
  });
#else
  (void)pid;
  (void)onEnd;
#endif
}

ExitWatch::~ExitWatch() {
  if (!s_->thread.joinable()) return;
  ::close(s_->quit);  // the watcher's poll sees the other end hang up
  s_->thread.join();
}

bool ExitWatch::watching() const { return s_->thread.joinable() && !s_->failed.load(); }
bool ExitWatch::ended() const { return s_->ended.load(); }

}  // namespace tollvane::platform
