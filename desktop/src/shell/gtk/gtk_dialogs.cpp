#include "desktop/src/shell/gtk/gtk_dialogs.h"

#include <future>
#include <memory>
#include <string_view>

namespace tollvane::desktop::gtk {

namespace {

// One picker request, owned by the dialog once it is shown: destroying the
// dialog without an answer breaks the promise, which the waiting task reads
// as a picker that went away.
struct FolderRequest {
  std::string title;
  std::optional<std::filesystem::path> start;
  GtkWindow* parent = nullptr;
  std::promise<FolderChoice> answer;
  bool answered = false;
};

void onFolderResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* req = static_cast<FolderRequest*>(data);
  FolderChoice choice;
  if (response == GTK_RESPONSE_ACCEPT) {
    choice.kind = FolderChoice::Kind::Chosen;
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      if (char* path = g_file_get_path(file)) {  // nothing for a location that is no local path
        choice.path = std::filesystem::path(path);
        g_free(path);
      }
      g_object_unref(file);
    }
  } else {
    choice.kind = FolderChoice::Kind::Cancelled;
  }
  if (!req->answered) {
    req->answered = true;
    req->answer.set_value(std::move(choice));
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Whether a completion of the location bar is anything but a ".git" folder.
// The bar completes what is typed from all of the folder's entries, hidden
// ones included: in a project whose only folder is ".git", typing the
// project's path with its slash completed it into ".git/", which the app
// then refused. A repository's data is no project folder, so it is never
// offered. (The chooser's own match rule passes every folder when no file
// filter is set, as here, so this one replaces it without losing anything.)
gboolean notGitData(GtkEntryCompletion* completion, const gchar*, GtkTreeIter* iter, gpointer) {
  GtkTreeModel* model = gtk_entry_completion_get_model(completion);
  const gint column = gtk_entry_completion_get_text_column(completion);
  if (!model || column < 0 || gtk_tree_model_get_column_type(model, column) != G_TYPE_STRING) return TRUE;
  gchar* text = nullptr;
  gtk_tree_model_get(model, iter, column, &text, -1);
  if (!text) return TRUE;
  std::string_view path(text);
  while (!path.empty() && path.back() == G_DIR_SEPARATOR) path.remove_suffix(1);
  const auto slash = path.rfind(G_DIR_SEPARATOR);
  const bool git = path.substr(slash == std::string_view::npos ? 0 : slash + 1) == ".git";
  g_free(text);
  return git ? FALSE : TRUE;
}

// The location bar is made when it is first shown, and takes the focus then:
// its completion gets the rule above once.
void onPickerFocus(GtkWindow*, GtkWidget* widget, gpointer) {
  if (!widget || !GTK_IS_ENTRY(widget)) return;
  GtkEntryCompletion* completion = gtk_entry_get_completion(GTK_ENTRY(widget));
  if (!completion || g_object_get_data(G_OBJECT(completion), "tollvane-no-git")) return;
  gtk_entry_completion_set_match_func(completion, notGitData, nullptr, nullptr);
  g_object_set_data(G_OBJECT(completion), "tollvane-no-git", GINT_TO_POINTER(1));
}

gboolean showFolderPicker(gpointer data) {
  auto* req = static_cast<FolderRequest*>(data);
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(req->title.c_str(), req->parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), FALSE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  // Without a starting folder the picker opens in the home folder: its
  // "Recent" view offers no folder to choose.
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), req->start ? req->start->c_str() : g_get_home_dir());
  g_object_set_data_full(G_OBJECT(dialog), "tollvane-folder-request", req,
                         [](gpointer p) { delete static_cast<FolderRequest*>(p); });
  g_signal_connect(dialog, "response", G_CALLBACK(onFolderResponse), req);
  g_signal_connect(dialog, "set-focus", G_CALLBACK(onPickerFocus), nullptr);
  gtk_widget_show_all(dialog);
  return G_SOURCE_REMOVE;
}

struct ScriptDialog {
  WebKitScriptDialog* dialog;
  bool confirm;
};

void onScriptResponse(GtkDialog* widget, gint response, gpointer data) {
  std::unique_ptr<ScriptDialog> d(static_cast<ScriptDialog*>(data));
  if (d->confirm) webkit_script_dialog_confirm_set_confirmed(d->dialog, response == GTK_RESPONSE_OK);
  webkit_script_dialog_close(d->dialog);
  webkit_script_dialog_unref(d->dialog);
  gtk_widget_destroy(GTK_WIDGET(widget));
}

}  // namespace

FolderChoice GtkDialogs::pickFolder(const std::string& title, const std::optional<std::filesystem::path>& start) {
  auto* req = new FolderRequest{title, start, parent_ ? parent_() : nullptr, {}, false};
  auto answer = req->answer.get_future();
  g_idle_add_full(G_PRIORITY_DEFAULT, showFolderPicker, req, nullptr);
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return {FolderChoice::Kind::Gone, std::nullopt};
  }
}

gboolean GtkDialogs::showScriptDialog(WebKitScriptDialog* dialog, const std::string& title) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* widget = gtk_message_dialog_new(
      parent_ ? parent_() : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
      confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(widget), title.c_str());
  gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
  // The page waits for the answer while the dialog is open.
  webkit_script_dialog_ref(dialog);
  auto* pending = new ScriptDialog{dialog, confirm};
  g_signal_connect(widget, "response", G_CALLBACK(onScriptResponse), pending);
  gtk_widget_show_all(widget);
  return TRUE;
}

}  // namespace tollvane::desktop::gtk
