// WebKitGTK backend: the system's file chooser (the desktop portal where
// there is one, else GTK's own dialog) for the backup folder or a backup
// file, and reloading the page.
#include "platform/wkg_impl.hpp"

#include <memory>

namespace tillwise::platform {

namespace {

using chosen_fn = std::function<void(std::optional<std::string>)>;

// Runs once per chooser: the unique_ptr takes back the callback that choose_path put on the heap,
// so it is freed on every path out. Cancelling or closing the dialog leaves `chosen` empty.
void on_response(GtkNativeDialog *dialog, gint response, gpointer data) {
  std::unique_ptr<chosen_fn> done(static_cast<chosen_fn *>(data));
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Null when the selection has no local path; the caller then gets the same empty result as for
    // a cancel.
    if (gchar *path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = path;
      g_free(path);
    }
  }
  // Drops the reference choose_path got from gtk_file_chooser_native_new; `dialog` must not be
  // used below.
  g_object_unref(dialog);
  (*done)(std::move(chosen));
}

} // namespace

// Returns as soon as the dialog is shown; `done` runs later, from the main loop, through
// on_response.
void app_window::choose_path(bool folder, const std::string &title, const std::optional<std::string> &start,
                             std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative *chooser = gtk_file_chooser_native_new(
      title.c_str(), m_impl->window ? GTK_WINDOW(m_impl->window) : nullptr,
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Choose", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start->c_str());
  if (!folder) {
    // The filters start with a floating reference that the chooser takes over, so neither is
    // unreferenced here.
    GtkFileFilter *backups = gtk_file_filter_new();
    gtk_file_filter_set_name(backups, "Till backups (*.db)");
    gtk_file_filter_add_pattern(backups, "*.db");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), backups);
    GtkFileFilter *all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), all);
  }
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), new chosen_fn(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void app_window::reload() {
  // on_window_destroy clears `view`, so a reload after the window has closed does nothing.
  if (m_impl->view) webkit_web_view_reload(m_impl->view);
}

} // namespace tillwise::platform
