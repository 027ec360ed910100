/*
 * Defines the sentinel errors for file failures; the extern declarations in the included header
 * give these const objects external linkage, so other sources share them.
 */
#include "base/fs.h"

namespace tollvane::base {

const Sentinel ErrNotExist{"file does not exist"};
const Sentinel ErrLockTimeout{"i/o timeout"};
const Sentinel ErrExist{"file already exists"};
const Sentinel ErrPermission{"permission denied"};
const Sentinel ErrFileTooLarge{"file too large"};
const Sentinel ErrNotRegular{"not a regular file"};
const Sentinel ErrIsLink{"is a link"};
const Sentinel ErrReadOnly{"read-only"};
const Sentinel ErrNoSpace{"no space left on device"};

}  // namespace tollvane::base
