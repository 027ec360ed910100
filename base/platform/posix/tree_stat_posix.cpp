// The tree walk on POSIX: every folder below the root is opened relative to
// its parent with O_NOFOLLOW and listed through that descriptor, and each
// entry is read with fstatat, so the walk never leaves the tree.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/platform/syserror.h"
#include "base/platform/tree_stat.h"

namespace tollvane::platform {

namespace {

std::int64_t statNanos(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}

EntryStat entryStat(const struct stat& st) {
  EntryStat e;
  e.mode = static_cast<std::uint64_t>(st.st_mode);
  e.size = static_cast<std::uint64_t>(st.st_size);
  e.inode = static_cast<std::uint64_t>(st.st_ino);
  e.device = static_cast<std::uint64_t>(st.st_dev);
#ifdef __APPLE__
  e.modifiedNs = statNanos(st.st_mtimespec);
  e.changedNs = statNanos(st.st_ctimespec);
#else
  e.modifiedNs = statNanos(st.st_mtim);
  e.changedNs = statNanos(st.st_ctim);
#endif
  e.folder = S_ISDIR(st.st_mode);
  return e;
}

// The entries of the open folder `fd` (owned from here on), and below each
// folder among them. False when the walk is to end: a failure (`failed`
// set) or the receiver's wish.
bool walkFolder(int fd, std::uint64_t tag, std::string_view skip, const TreeEntryFn& onEntry, bool& failed) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    failed = true;
    return false;
  }
  bool going = true;
  while (going) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) failed = true, going = false;
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || (!skip.empty() && name == skip)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Removed since it was listed: the folder's own times tell.
      if (errno != ENOENT) failed = true, going = false;
      continue;
    }
    auto sub = onEntry(tag, name, entryStat(st));
    if (!sub) {
      going = false;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      int subFd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (subFd < 0) {
        if (errno != ENOENT) failed = true, going = false;
        continue;
      }
      going = walkFolder(subFd, *sub, {}, onEntry, failed);
    }
  }
  ::closedir(d);
  return going;
}

}  // namespace

base::Result<std::optional<EntryStat>> statEntry(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0) return std::optional<EntryStat>(entryStat(st));
  if (errno == ENOENT || errno == ENOTDIR) return std::optional<EntryStat>();
  return pathError("lstat", p, errno);
}

TreeWalkEnd walkTree(const std::filesystem::path& root, std::string_view skip, const TreeEntryFn& onEntry) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return TreeWalkEnd::NoRoot;
  struct stat top {};
  if (::fstat(fd, &top) != 0) {
    ::close(fd);
    return TreeWalkEnd::NoRoot;
  }
  auto tag = onEntry(0, ".", entryStat(top));
  if (!tag) {
    ::close(fd);
    return TreeWalkEnd::Done;
  }
  bool failed = false;
  walkFolder(fd, *tag, skip, onEntry, failed);
  return failed ? TreeWalkEnd::Unreadable : TreeWalkEnd::Done;
}

}  // namespace tollvane::platform
