// The shell's native dialogs as command bodies see them: the folder picker
// and the message and confirmation dialogs the page asks for. The window
// layer shows them on its UI thread; a body calls from a task and waits for
// the answer. Tests give a scripted fake.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tollvane::desktop {

struct FolderChoice {
  enum class Kind {
    Chosen,     // the user chose an item
    Cancelled,  // the user closed the picker without choosing
    Gone,       // the picker went away without answering
  };
  Kind kind = Kind::Gone;
  // The chosen folder; nothing when the item is no local path.
  std::optional<std::filesystem::path> path;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a single-folder picker, opening in `start` when given, and waits
  // for its one answer. Called from a task, never from the UI thread.
  virtual FolderChoice pickFolder(const std::string& title, const std::optional<std::filesystem::path>& start) = 0;
};

}  // namespace tollvane::desktop
