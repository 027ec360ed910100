// POSIX side of base/platform/private_dir.h.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs.h"
#include "base/platform/private_dir.h"
#include "base/platform/syserror.h"

namespace tollvane::platform {

// Creates the folder if needed, then checks what really stands at the path. lstat() is used so
// that a link is seen as a link and refused.
base::Error ensurePrivateDir(const std::filesystem::path& dir) {
  if (base::Error e = base::ensureDir(dir, 0700)) return e;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return pathError("lstat", dir, errno);
  if (S_ISLNK(st.st_mode)) return base::Error::New(dir.string() + " is a link, not a folder");
  if (!S_ISDIR(st.st_mode)) return base::Error::New(dir.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return base::Error::New(dir.string() + " belongs to another user");
  // Any group or other bit triggers the change: 0755 & 077 is 055, so the mode becomes 0700, while
  // 0700 & 077 is 0 and is left alone.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return pathError("chmod", dir, errno);
  return {};
}

bool isOwnFolder(const std::filesystem::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace tollvane::platform
