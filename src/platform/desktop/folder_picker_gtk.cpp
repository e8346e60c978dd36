/*
 * Shows GTK's native folder chooser on the main thread and hands the chosen folder, or nothing on
 * cancel, to a callback. pick_folder moves the callback to the heap as the response handler's
 * data. on_response takes it back, reads the folder, tears the dialog down, then calls it.
 */
#include "platform/desktop/folder_picker_gtk.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

namespace tilora {
namespace {

using Done = std::function<void(std::optional<std::string>)>;

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Reclaims the Done allocated at connection, freeing it on every path.
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      folder = path;
      g_free(path);
    }
  }
  // Disconnected before the dialog is destroyed, so the freed Done is never handed to the handler
  // again.
  g_signal_handlers_disconnect_by_data(dialog, data);
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);  // the reference taken at creation
  // Called last, once the dialog is gone; an empty callback is skipped.
  if (*done) (*done)(std::move(folder));
}

}  // namespace

GtkFolderPicker::GtkFolderPicker(MainThread& main) : main_(main) {}

void GtkFolderPicker::pick_folder(const std::string& title, const std::optional<std::string>& start,
                                  Done done) {
  main_.run_or_post([title, start, done = std::move(done)]() mutable {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // A start that is not an existing directory is ignored, and the chooser opens at its default.
    if (start && g_file_test(start->c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start->c_str());
    }
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), new Done(std::move(done)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
}

}  // namespace tilora
