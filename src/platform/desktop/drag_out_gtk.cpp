#include "platform/desktop/drag_out_gtk.h"

#include <gtk/gtk.h>

#include <memory>

namespace tilora {
namespace {

constexpr const char* kDragKey = "tilora-drag-out";

// What one drag needs from its start until GTK reports its end. The drag context owns it (as
// object data), so it goes with the context even when no end is ever reported, for example
// when the window is destroyed during the drag and our handlers with it.
struct Drag {
  GtkWidget* source = nullptr;         // referenced: the handlers are disconnected from it
  GdkDragContext* context = nullptr;   // not referenced: it owns this
  gchar** uris = nullptr;
  gulong data_handler = 0;
  gulong end_handler = 0;

  Drag(GtkWidget* widget, gchar** addresses)
      : source(GTK_WIDGET(g_object_ref(widget))), uris(addresses) {}
  ~Drag() {
    for (gulong id : {data_handler, end_handler}) {
      if (id != 0 && g_signal_handler_is_connected(source, id)) g_signal_handler_disconnect(source, id);
    }
    g_strfreev(uris);
    g_object_unref(source);
  }
  Drag(const Drag&) = delete;
  Drag& operator=(const Drag&) = delete;
};

// Main thread: the receiving program asks for the files. The web view runs its own drags
// through the same signals; those carry another context and are left to it.
void provide_uris(GtkWidget*, GdkDragContext* context, GtkSelectionData* selection, guint, guint,
                  gpointer data) {
  auto* drag = static_cast<Drag*>(data);
  if (context != drag->context) return;
  gtk_selection_data_set_uris(selection, drag->uris);
}

// Main thread: dropped, refused or cancelled alike.
void end_drag(GtkWidget*, GdkDragContext* context, gpointer data) {
  auto* drag = static_cast<Drag*>(data);
  if (context != drag->context) return;
  // Frees `drag`, this handler's connection included; GTK allows that during the emission.
  g_object_set_data(G_OBJECT(context), kDragKey, nullptr);
}

// Main thread. The image shown under the pointer, scaled down to fit kIconSize; null when the
// file cannot be read as an image (GTK's default drag image then stays).
GdkPixbuf* load_icon(const std::string& path) {
  int width = 0;
  int height = 0;
  // Reads the header only: a full-size capture is not decoded just to learn its size.
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height) || width <= 0 || height <= 0) {
    return nullptr;
  }
  GError* error = nullptr;
  const int limit = GtkDragOut::kIconSize;
  GdkPixbuf* pixbuf = width <= limit && height <= limit
                          ? gdk_pixbuf_new_from_file(path.c_str(), &error)
                          : gdk_pixbuf_new_from_file_at_scale(path.c_str(), limit, limit, TRUE, &error);
  if (error) g_error_free(error);
  return pixbuf;
}

// Main thread. file:// addresses of the paths, null-terminated; error: the first path that has
// none (a relative path).
Result<gchar**> uris_of(const std::vector<std::string>& paths) {
  gchar** uris = g_new0(gchar*, paths.size() + 1);
  for (size_t i = 0; i < paths.size(); ++i) {
    GError* error = nullptr;
    uris[i] = g_filename_to_uri(paths[i].c_str(), nullptr, &error);
    if (!uris[i]) {
      g_error_free(error);
      g_strfreev(uris);
      return err("chemin de fichier inutilisable : " + paths[i]);
    }
  }
  return uris;
}

}  // namespace

Status GtkDragOut::start_drag(const std::string& window_label, const std::vector<std::string>& paths,
                              const std::string& image_path) {
  if (paths.empty()) return err(kDragNoFileText);
  GtkWidget* window = windows_.widget(window_label);
  if (!window) return err("fenêtre inconnue : " + window_label);
  // The window's only child is its page's web view, where the pointer was pressed: the drag
  // leaves from there, as the page's own drags do.
  GtkWidget* source = gtk_bin_get_child(GTK_BIN(window));
  if (!source) source = window;
  GdkWindow* source_window = gtk_widget_get_window(source);
  if (!gtk_widget_get_mapped(source) || !source_window) {
    return err("la fenêtre « " + window_label + " » n'est pas affichée");
  }

  // The server's state, not the last event's: the page asked after a round trip, and the
  // button may have come up meanwhile. A drag started then would follow the pointer until the
  // next click.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(source));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return err("aucun pointeur n'est disponible");
  GdkModifierType held = static_cast<GdkModifierType>(0);
  gdk_device_get_state(pointer, source_window, nullptr, &held);
  if ((held & GDK_BUTTON1_MASK) == 0) return err(kDragButtonReleasedText);

  auto uris = uris_of(paths);
  if (!uris) return std::move(uris).take_error();
  auto drag = std::make_unique<Drag>(source, *uris);

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  // No event: GTK then takes the seat's pointer, the current time and, for -1, the pointer's
  // position. Its grab replaces the implicit one the press gave the web view.
  GdkDragContext* context =
      gtk_drag_begin_with_coordinates(source, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
  gtk_target_list_unref(targets);
  if (!context) return err("le glisser-déposer n'a pas pu commencer");

  // Nothing is asked of the source before the main loop turns again: connecting after the
  // start is in time.
  drag->context = context;
  drag->data_handler = g_signal_connect(source, "drag-data-get", G_CALLBACK(provide_uris), drag.get());
  drag->end_handler = g_signal_connect(source, "drag-end", G_CALLBACK(end_drag), drag.get());
  g_object_set_data_full(G_OBJECT(context), kDragKey, drag.release(),
                         [](gpointer data) { delete static_cast<Drag*>(data); });

  if (GdkPixbuf* icon = load_icon(image_path)) {
    gtk_drag_set_icon_pixbuf(context, icon, gdk_pixbuf_get_width(icon) / 2,
                             gdk_pixbuf_get_height(icon) / 2);
    g_object_unref(icon);
  }
  return ok_status();
}

}  // namespace tilora
