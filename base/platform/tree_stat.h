// The stat data of a file tree's entries, read without following links: what
// a stamp of a tree needs to tell that anything in it changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace tollvane::platform {

struct EntryStat {
  std::uint64_t mode = 0;  // the type and permission bits
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  std::int64_t modifiedNs = 0;  // the content's last change, since the epoch
  std::int64_t changedNs = 0;   // the entry's last change (content or metadata)
  bool folder = false;
};

// The entry at `p` itself (a link is not followed); nothing when there is
// none (or a folder on its way is missing or a file). An error when it
// cannot be read.
base::Result<std::optional<EntryStat>> statEntry(const std::filesystem::path& p);

// Receives each entry: the tag of its folder, its name and its stat data.
// It returns the tag its own entries get when it is a folder, or nothing to
// end the walk.
using TreeEntryFn = std::function<std::optional<std::uint64_t>(std::uint64_t folder, std::string_view name,
                                                               const EntryStat& st)>;

enum class TreeWalkEnd {
  NoRoot,      // the root is no folder that can be opened and read
  Done,        // every entry was handed on, or the receiver ended the walk
  Unreadable,  // a listing or an entry could not be read: the walk ended there
};

// The folder `root` itself first (followed when it is a link), as the entry
// "." of the folder tagged 0; then every entry below it, folders entered
// without following links. `skip`, when not empty, is a name in the root
// itself left out. Entries removed while the walk runs are left out.
TreeWalkEnd walkTree(const std::filesystem::path& root, std::string_view skip, const TreeEntryFn& onEntry);

}  // namespace tollvane::platform
