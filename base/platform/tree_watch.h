// A watch on a folder tree that tells whether anything in it was made,
// written, changed, moved or removed since it was last asked, without a pass
// over the tree: the system reports the changes of every watched folder as
// they happen.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace tollvane::platform {

class TreeWatch {
 public:
  enum class Poll {
    Unchanged,  // nothing in the tree changed since the last poll (or the start)
    Changed,    // an entry was made, written, changed, moved or removed
    // Changes may have been missed (the system dropped events, a folder was
    // moved or could not be watched): this watch can no longer tell, now or
    // later.
    Lost,
  };

  // Watches `root` and every folder below it, links not followed; `skip`,
  // when not empty, is a name in the root itself left out with everything
  // below it. Folders made or moved into the tree later are watched from
  // the poll that sees them. Nothing where the system has no such watch,
  // when the root cannot be watched, or when the tree holds more than
  // `maxFolders` folders or the system's limit of watches is reached
  // (`tooLarge` then set).
  static std::unique_ptr<TreeWatch> start(const std::filesystem::path& root, std::string_view skip,
                                          std::size_t maxFolders, bool* tooLarge = nullptr);

  virtual ~TreeWatch() = default;
  // What happened since the last poll; never blocks.
  virtual Poll poll() = 0;
};

}  // namespace tollvane::platform
