// POSIX side of removeTreeBelow: every step below the root is taken relative
// to an open folder with O_NOFOLLOW, so no link (placed before or during the
// removal) can lead it outside the tree.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/platform/syserror.h"

namespace tollvane::base {

namespace {

using platform::pathError;

// Owns one descriptor and closes it on destruction, so an early return below gives back whatever
// folders were open. It can be moved but not copied, since two owners would close the same number
// twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A link makes this fail with ELOOP or ENOTDIR instead of being followed, and a plain file makes
// it fail with ENOTDIR. Callers rely on these codes to tell a swapped entry from a real failure.
int openFolderAt(int dfd, const std::string& name) {
  return ::openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Empties the open folder `dir` (`shown` names it in errors) and everything
// below it.
Error emptyFolder(int dir, const fs::path& shown) {
  // closedir() closes the descriptor it was given, but `dir` is still needed for the *at calls
  // below, so the listing runs on a duplicate.
  Fd listing(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (listing.get() < 0) return pathError("open", shown, errno);
  DIR* d = ::fdopendir(listing.get());
  if (!d) return pathError("open", shown, errno);
  (void)listing.release();  // owned by d now
  // All names are collected before the first removal, so the folder does not change under
  // readdir(), and the listing is closed before going a level down.
  std::vector<std::string> names;
  // readdir() returns null both at the end and on failure; errno, zeroed here, tells which.
  errno = 0;
  while (const struct dirent* e = ::readdir(d)) {
    std::string name(e->d_name);
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  const int readErr = errno;
  ::closedir(d);
  if (readErr != 0) return pathError("read", shown, readErr);
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return pathError("stat", shown / name, errno);
    }
    if (S_ISDIR(st.st_mode)) {
      Fd sub(openFolderAt(dir, name));
      if (sub.get() < 0) {
        // Replaced by a link or a file since the look: removed as one below.
        if (errno != ELOOP && errno != ENOTDIR) return pathError("open", shown / name, errno);
      } else if (Error e = emptyFolder(sub.get(), shown / name)) {
        return e;
      }
      // Only ENOTDIR gets past the next two lines: the entry is no longer a folder and is unlinked
      // as a file.
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) continue;
      if (errno != ENOTDIR) return pathError("remove", shown / name, errno);
    }
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return pathError("remove", shown / name, errno);
  }
  return {};
}

}  // namespace

// Walks to the parent of the last part, one open folder at a time, then removes that part.
// Something already missing counts as success.
Error removeTreeBelow(const fs::path& root, const fs::path& relative) {
  std::vector<std::string> parts;
  // "a/./b/" yields the parts a and b. "a/.." normalizes to "." and leaves no parts, so the root
  // itself cannot be named; "a/../../b" becomes "../b" and is refused.
  for (const auto& p : relative.lexically_normal()) {
    const std::string s = p.string();
    if (s.empty() || s == ".") continue;
    if (s == ".." || p.is_absolute() || s == "/") return pathError("remove", root / relative, EINVAL);
    parts.push_back(s);
  }
  if (parts.empty()) return pathError("remove", root / relative, EINVAL);
  // The root is opened without O_NOFOLLOW, so it may itself be a link.
  Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return errno == ENOENT ? Error() : pathError("open", root, errno);
  fs::path shown = root;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    shown /= parts[i];
    Fd next(openFolderAt(dir.get(), parts[i]));
    if (next.get() < 0) {
      // Saved because fstatat() may overwrite errno. A link can fail with the same ENOTDIR as a
      // file, so the entry itself is looked at: a link is an error, a file means success.
      const int e = errno;
      if (e == ENOENT) return {};
      struct stat st {};
      if (::fstatat(dir.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return Error::Wrapf(ErrIsLink, "remove " + (root / relative).string() + ": " + shown.string() +
                                           " is a link; nothing was removed through it");
      if (e == ENOTDIR) return {};  // a file in the way: nothing of the tree can exist
      return pathError("open", shown, e);
    }
    // The move closes the previous folder, so the walk holds one at a time.
    dir = std::move(next);
  }
  const std::string& last = parts.back();
  shown /= last;
  struct stat st {};
  if (::fstatat(dir.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Error() : pathError("stat", shown, errno);
  if (S_ISDIR(st.st_mode)) {
    Fd top(openFolderAt(dir.get(), last));
    if (top.get() >= 0) {
      if (Error e = emptyFolder(top.get(), shown)) return e;
    } else if (errno != ELOOP && errno != ENOTDIR) {
      return pathError("open", shown, errno);
    }
    if (::unlinkat(dir.get(), last.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
    if (errno != ENOTDIR) return pathError("remove", shown, errno);
  }
  if (::unlinkat(dir.get(), last.c_str(), 0) != 0 && errno != ENOENT) return pathError("remove", shown, errno);
  return {};
}

}  // namespace tollvane::base
