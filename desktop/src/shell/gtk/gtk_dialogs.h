// The shell's native dialogs on GTK: the folder picker, asked for from a
// task and shown by the main loop, and the page's alert and confirm shown as
// message dialogs over the window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "desktop/src/shell_core/dialogs.h"

namespace tollvane::desktop::gtk {

class GtkDialogs : public Dialogs {
 public:
  // `parent` gives the window the dialogs belong to (nothing before it exists).
  explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

  // Posts the picker to the main loop and waits for its answer; never call
  // it on the main loop itself.
  FolderChoice pickFolder(const std::string& title, const std::optional<std::filesystem::path>& start) override;

  // Shows the page's alert or confirm as a message dialog and answers the
  // page when it closes; other dialog kinds keep the web view's own.
  gboolean showScriptDialog(WebKitScriptDialog* dialog, const std::string& title);

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace tollvane::desktop::gtk
