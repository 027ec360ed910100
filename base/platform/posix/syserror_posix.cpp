/*
 * Turns errno values into the program's errors: errnoError picks a base error by number and wraps
 * it with the system's text, and pathError adds the operation and path as context.
 */
#include "base/platform/syserror.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/fs.h"

namespace tollvane::platform {

base::Error errnoError(int err) {
  char buf[256];
  // GNU strerror_r returns the text, possibly not in buf.
  std::string msg = ::strerror_r(err, buf, sizeof buf);
  // A leading capital is lowered unless another capital follows: "No such file or directory"
  // starts with "no", while a text opening with an acronym keeps its case.
  if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z' && !(msg.size() > 1 && msg[1] >= 'A' && msg[1] <= 'Z')) {
    msg[0] = static_cast<char>(msg[0] - 'A' + 'a');
  }
  switch (err) {
    case ENOENT: return base::Error::Wrapf(base::ErrNotExist, std::move(msg));
    case EEXIST:
    case ENOTEMPTY: return base::Error::Wrapf(base::ErrExist, std::move(msg));
    case EACCES:
    case EPERM: return base::Error::Wrapf(base::ErrPermission, std::move(msg));
    case ENOSPC:
    case EDQUOT: return base::Error::Wrapf(base::ErrNoSpace, std::move(msg));
    case EROFS: return base::Error::Wrapf(base::ErrReadOnly, std::move(msg));
    default: return base::Error::New(std::move(msg));
  }
}

base::Error pathError(std::string_view op, const std::filesystem::path& path, int err) {
  std::string ctx(op);
  ctx += ' ';
  ctx += path.string();
  return base::wrap(errnoError(err), ctx);
}

}  // namespace tollvane::platform
