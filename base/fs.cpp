#include "base/fs.h"

namespace tollvane::base {

const Sentinel ErrNotExist{"file does not exist"};
const Sentinel ErrLockTimeout{"i/o timeout"};
const Sentinel ErrExist{"file already exists"};
const Sentinel ErrPermission{"permission denied"};
const Sentinel ErrFileTooLarge{"file too large"};

}  // namespace tollvane::base
