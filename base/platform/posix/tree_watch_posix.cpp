// The tree watch on Linux: one inotify watch per folder. A folder made or
// moved into the tree is watched, with the folders below it, as soon as a
// poll reads its event; whatever was written in it before then happened
// before that poll returned, so the caller's next look at the tree sees it.
// A folder moved within the tree would leave its watch under a path that no
// longer leads to it, so a move of a folder gives up the watch instead.
// Other systems have no such watch here.
#include "base/platform/tree_watch.h"

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <unordered_map>
#endif

namespace tollvane::platform {

#ifdef __linux__

namespace {

constexpr std::uint32_t kWatchEvents = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

class InotifyTreeWatch final : public TreeWatch {
 public:
  InotifyTreeWatch(int fd, std::string skip, std::size_t maxFolders)
      : fd_(fd), skip_(std::move(skip)), maxFolders_(maxFolders) {}
  ~InotifyTreeWatch() override { ::close(fd_); }

  enum class Add { Done, Gone, TooLarge, Failed };

  // Watches the folder at `path` and every folder below it.
  Add addTree(const std::string& path, bool isRoot) {
    const int wd = ::inotify_add_watch(fd_, path.c_str(), kWatchEvents);
    if (wd < 0) {
      if (errno == ENOSPC) return Add::TooLarge;  // the system's limit of watches
      // Removed, or replaced by something else, since it was listed: its
      // parent's watch reports that.
      if (!isRoot && (errno == ENOENT || errno == ENOTDIR)) return Add::Gone;
      return Add::Failed;
    }
    if (isRoot) rootWd_ = wd;
    folders_[wd] = path;
    if (folders_.size() > maxFolders_) return Add::TooLarge;
    const int dfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) return !isRoot && (errno == ENOENT || errno == ENOTDIR) ? Add::Gone : Add::Failed;
    DIR* d = ::fdopendir(dfd);
    if (!d) {
      ::close(dfd);
      return Add::Failed;
    }
    Add result = Add::Done;
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(d);
      if (!e) {
        if (errno != 0) result = Add::Failed;
        break;
      }
      const std::string_view name = e->d_name;
      if (name == "." || name == ".." || (isRoot && name == skip_)) continue;
      bool folder = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        folder = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (!folder) continue;
      const Add sub = addTree(path + "/" + e->d_name, false);
      if (sub == Add::TooLarge || sub == Add::Failed) {
        result = sub;
        break;
      }
    }
    ::closedir(d);
    return result;
  }

  Poll poll() override {
    if (lost_) return Poll::Lost;
    bool changed = false;
    alignas(inotify_event) char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) return lose();
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        const std::string_view name = ev->len ? std::string_view(ev->name) : std::string_view{};
        if (ev->mask & (IN_Q_OVERFLOW | IN_UNMOUNT)) return lose();
        if (ev->mask & IN_IGNORED) {
          // The folder was removed: its parent reported that.
          folders_.erase(ev->wd);
          changed = true;
          continue;
        }
        if (ev->wd == rootWd_ && !skip_.empty() && name == skip_) continue;
        changed = true;
        // Every watch is a folder's: one that moved (or one moved out of a
        // watched folder) keeps its watch under a path that is no longer it.
        if ((ev->mask & IN_MOVE_SELF) || ((ev->mask & IN_ISDIR) && (ev->mask & IN_MOVED_FROM))) return lose();
        if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO))) {
          auto it = folders_.find(ev->wd);
          if (it == folders_.end()) continue;
          const Add added = addTree(it->second + "/" + std::string(name), false);
          if (added == Add::TooLarge || added == Add::Failed) return lose();
        }
      }
    }
    return changed ? Poll::Changed : Poll::Unchanged;
  }

 private:
  Poll lose() {
    lost_ = true;
    return Poll::Lost;
  }

  int fd_;
  std::string skip_;
  std::size_t maxFolders_;
  int rootWd_ = -1;
  std::unordered_map<int, std::string> folders_;  // the path of each watched folder
  bool lost_ = false;
};

}  // namespace

std::unique_ptr<TreeWatch> TreeWatch::start(const std::filesystem::path& root, std::string_view skip,
                                            std::size_t maxFolders, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  auto watch = std::make_unique<InotifyTreeWatch>(fd, std::string(skip), maxFolders);
  switch (watch->addTree(root.string(), true)) {
    case InotifyTreeWatch::Add::Done: return watch;
    case InotifyTreeWatch::Add::TooLarge:
      if (tooLarge) *tooLarge = true;
      return nullptr;
    default: return nullptr;
  }
}

#else

std::unique_ptr<TreeWatch> TreeWatch::start(const std::filesystem::path&, std::string_view, std::size_t, bool*) {
  return nullptr;
}

#endif

}  // namespace tollvane::platform
