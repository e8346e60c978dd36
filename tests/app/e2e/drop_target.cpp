// A plain GTK window that accepts files dropped onto it, standing in for the program a user
// drags captures into.
//
//   tilora_drop_target X Y WIDTH HEIGHT [TIMEOUT_MS]
//
// Opens an undecorated window with its top-left corner at X,Y (root pixels) and the given size.
// Once the window is on screen it writes "ready X Y WIDTH HEIGHT" on standard error, with the
// area where it actually is (a window manager may have moved it). It accepts "text/uri-list"
// drops; on the first one it writes each received address on standard output, one a line,
// flushed, and exits with 0. Exit 3 when nothing was dropped within TIMEOUT_MS (30000 by
// default), 2 on bad arguments or no display.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int exit_code = 3;

bool parse_int(const char* text, long min, long* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < min) return false;
  *out = value;
  return true;
}

gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  std::fprintf(stderr, "ready %d %d %d %d\n", x, y, gtk_widget_get_allocated_width(widget),
               gtk_widget_get_allocated_height(widget));
  std::fflush(stderr);
  return FALSE;
}

void on_received(GtkWidget*, GdkDragContext*, int, int, GtkSelectionData* data, guint, guint,
                 gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) std::printf("%s\n", *uri);
  std::fflush(stdout);
  g_strfreev(uris);
  exit_code = 0;
  // After GTK has answered the drop (the default handling finishes it once this returns), so
  // the source sees a completed drop rather than a vanished target.
  g_idle_add([](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  long x = 0, y = 0, width = 0, height = 0, timeout_ms = 30000;
  if (argc < 5 || argc > 6 || !parse_int(argv[1], -100000, &x) || !parse_int(argv[2], -100000, &y) ||
      !parse_int(argv[3], 1, &width) || !parse_int(argv[4], 1, &height) ||
      (argc == 6 && !parse_int(argv[5], 1, &timeout_ms))) {
    std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT [TIMEOUT_MS]\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Tilora drop target");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(width), static_cast<int>(height));
  gtk_window_move(GTK_WINDOW(window), static_cast<int>(x), static_cast<int>(y));

  GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, &uri_list, 1,
                    static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  g_signal_connect(window, "drag-data-received", G_CALLBACK(on_received), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_timeout_add(static_cast<guint>(timeout_ms), [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);

  gtk_widget_show(window);
  gtk_main();
  return exit_code;
}
