#include "platform/desktop/windows_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/desktop/display_gdk.h"

// Last: Xlib defines `Status` as a macro, which would clash with ours.
#include <gdk/gdkx.h>
#undef Status

namespace tilora {
namespace {

constexpr const char* kLabelKey = "tilora-label";

std::string label_of(GtkWidget* window) {
  auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(window), kLabelKey));
  return label ? label : "";
}

Error unknown_window(const std::string& label) { return err("fenêtre inconnue : " + label); }

int to_logical(int64_t physical, int scale) {
  return static_cast<int>(std::floor(static_cast<double>(physical) / scale));
}

// Main thread. The child of the root that holds `xid`: the window manager's frame, or the window
// itself when it has none; 0 when the tree cannot be read.
::Window top_level_of(::Display* x, ::Window xid) {
  GdkDisplay* display = gdk_x11_lookup_xdisplay(x);
  if (display) gdk_x11_display_error_trap_push(display);
  ::Window current = xid;
  for (int depth = 0; depth < 32; ++depth) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, current, &root, &parent, &children, &count)) {
      current = 0;
      break;
    }
    if (children) XFree(children);
    if (parent == 0 || parent == root) break;
    current = parent;
  }
  if (display) gdk_x11_display_error_trap_pop_ignored(display);
  return current;
}

// Main thread. Whether the server shows `xid`: it exists and it and its ancestors are mapped.
bool viewable(::Display* x, ::Window xid) {
  GdkDisplay* display = gdk_x11_lookup_xdisplay(x);
  if (display) gdk_x11_display_error_trap_push(display);
  XWindowAttributes attributes;
  const bool read = XGetWindowAttributes(x, xid, &attributes) != 0;
  if (display) gdk_x11_display_error_trap_pop_ignored(display);
  return read && attributes.map_state == IsViewable;
}

// After a map the page may still be drawing its first frames and sliding its content in: the
// shape is sampled again every kShapeTickMs for kShapeTicks ticks, besides after each draw.
constexpr unsigned kShapeTickMs = 40;
constexpr int kShapeTicks = 40;

}  // namespace

GtkWindows::~GtkWindows() {
  // Tear down without the destroy handler: the bridge may be on its way out too.
  if (composited_handler_) {
    g_signal_handler_disconnect(gdk_screen_get_default(), composited_handler_);
  }
  auto windows = std::move(windows_);
  windows_.clear();
  for (auto& [label, w] : windows) {
    g_signal_handlers_disconnect_by_data(w.window, this);
    if (w.view) g_signal_handlers_disconnect_by_data(w.view, this);
    drop_shape(w);
    gtk_widget_destroy(w.window);
  }
}

void GtkWindows::drop_shape(Window& w) {
  if (w.shape_idle) g_source_remove(w.shape_idle);
  if (w.shape_timer) g_source_remove(w.shape_timer);
  w.shape_idle = w.shape_timer = 0;
  if (w.shape) cairo_region_destroy(w.shape);
  w.shape = nullptr;
}

void GtkWindows::follow_compositor(Window& w) {
  if (!composited_handler_) {
    composited_handler_ = g_signal_connect(
        gtk_widget_get_screen(w.window), "composited-changed",
        G_CALLBACK((+[](GdkScreen*, gpointer self) {
          auto* windows = static_cast<GtkWindows*>(self);
          for (auto& [label, each] : windows->windows_) {
            if (each.decl.transparent) windows->update_shape(each);
          }
        })),
        this);
  }
  // What the page paints changes after each of its frames; sampling waits for an idle moment.
  g_signal_connect_after(w.view, "draw", G_CALLBACK((+[](GtkWidget* view, cairo_t*, gpointer self) -> gboolean {
                           auto* windows = static_cast<GtkWindows*>(self);
                           if (Window* each = windows->find(label_of(gtk_widget_get_toplevel(view)))) {
                             if (!each->sampling) windows->schedule_shape(*each);
                           }
                           return FALSE;
                         })),
                         this);
  g_signal_connect(w.window, "map", G_CALLBACK((+[](GtkWidget* widget, gpointer self) {
                     auto* windows = static_cast<GtkWindows*>(self);
                     Window* each = windows->find(label_of(widget));
                     if (!each) return;
                     // At once, so that the first frame does not show the clear pixels as black.
                     windows->update_shape(*each);
                     if (each->shape_timer) return;
                     each->shape_ticks = 0;
                     each->shape_timer = g_timeout_add(kShapeTickMs, +[](gpointer data) -> gboolean {
                       auto* window = static_cast<GtkWidget*>(data);
                       auto* owner = static_cast<GtkWindows*>(g_object_get_data(G_OBJECT(window), "tilora-windows"));
                       Window* shown = owner ? owner->find(label_of(window)) : nullptr;
                       if (!shown) return G_SOURCE_REMOVE;
                       owner->update_shape(*shown);
                       if (++shown->shape_ticks < kShapeTicks && gtk_widget_get_mapped(window)) return G_SOURCE_CONTINUE;
                       shown->shape_timer = 0;
                       return G_SOURCE_REMOVE;
                     }, widget);
                   })),
                   this);
  g_object_set_data(G_OBJECT(w.window), "tilora-windows", this);
  update_shape(w);
}

void GtkWindows::schedule_shape(Window& w) {
  if (w.shape_idle) return;
  w.shape_idle = g_idle_add(+[](gpointer data) -> gboolean {
    auto* window = static_cast<GtkWidget*>(data);
    auto* owner = static_cast<GtkWindows*>(g_object_get_data(G_OBJECT(window), "tilora-windows"));
    if (Window* pending = owner ? owner->find(label_of(window)) : nullptr) {
      pending->shape_idle = 0;
      owner->update_shape(*pending);
    }
    return G_SOURCE_REMOVE;
  }, w.window);
}

void GtkWindows::update_shape(Window& w) {
  if (gdk_screen_is_composited(gtk_widget_get_screen(w.window))) {
    if (w.shape) {
      gtk_widget_shape_combine_region(w.window, nullptr);
      cairo_region_destroy(w.shape);
      w.shape = nullptr;
    }
    return;
  }
  GdkWindow* surface = gtk_widget_get_window(w.window);
  const int width = gtk_widget_get_allocated_width(w.view);
  const int height = gtk_widget_get_allocated_height(w.view);
  if (!surface || !gtk_widget_get_realized(w.view) || width <= 1 || height <= 1) return;
  // The page's pixels as the view last drew them; the shape keeps those at least half opaque.
  // The image is sized in device pixels and the view draws into it in logical ones; the region
  // made from it comes back in logical pixels, which is what the shape takes.
  const int scale = std::max(1, gdk_window_get_scale_factor(surface));
  cairo_surface_t* image = gdk_window_create_similar_image_surface(
      surface, CAIRO_FORMAT_ARGB32, width * scale, height * scale, scale);
  cairo_t* cr = cairo_create(image);
  w.sampling = true;
  gtk_widget_draw(w.view, cr);
  w.sampling = false;
  cairo_destroy(cr);
  cairo_region_t* region = gdk_cairo_region_create_from_surface(image);
  cairo_surface_destroy(image);
  // A window shaped to nothing counts as hidden, and the view then stops drawing the page that
  // would give it its shape: until the page paints, one pixel at the centre stays, where
  // every popup's card lies.
  if (cairo_region_is_empty(region)) {
    const cairo_rectangle_int_t centre{width / 2, height / 2, 1, 1};
    cairo_region_union_rectangle(region, &centre);
  }
  if (w.shape && cairo_region_equal(region, w.shape)) {
    cairo_region_destroy(region);
    return;
  }
  gtk_widget_shape_combine_region(w.window, region);
  if (w.shape) cairo_region_destroy(w.shape);
  w.shape = region;
}

GtkWindows::Window* GtkWindows::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

GtkWidget* GtkWindows::widget(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.window;
}

GtkWidget* GtkWindows::view(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.view;
}

int GtkWindows::scale_of(const Window& w) { return std::max(1, gtk_widget_get_scale_factor(w.window)); }

void GtkWindows::dispatch(const std::string& label, WindowEvent& event) {
  if (handler_) handler_(label, event);
}

Status GtkWindows::create(const WindowDecl& decl) {
  if (windows_.count(decl.label)) return err("la fenêtre « " + decl.label + " » existe déjà");
  Window w;
  w.decl = decl;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(w.window);
  g_object_set_data_full(G_OBJECT(w.window), kLabelKey, g_strdup(decl.label.c_str()), g_free);
  gtk_window_set_title(window, decl.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(decl.width), static_cast<int>(decl.height));
  gtk_window_set_decorated(window, decl.decorations);
  gtk_window_set_keep_above(window, decl.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, decl.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, decl.skip_taskbar);
  gtk_window_set_focus_on_map(window, decl.focus && decl.focusable);
  gtk_window_set_accept_focus(window, decl.focusable);
  // A window that never takes the keyboard is a notification to the window manager, which
  // then neither focuses nor raises it above the user's work in a way that steals input.
  if (!decl.focusable) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  if (decl.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (decl.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w.window))) {
      gtk_widget_set_visual(w.window, rgba);
    }
    gtk_widget_set_app_paintable(w.window, TRUE);
  }
  // Shadows: X11 windows without client-side decorations get none from GTK, and framed
  // windows get the window manager's; nothing to switch here.
  if (decl.resizable) {
    if (decl.min_width > 0 || decl.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = static_cast<int>(decl.min_width);
      hints.min_height = static_cast<int>(decl.min_height);
      gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
  } else {
    // GTK sizes a non-resizable window to its content's request and ignores resizes;
    // equal minimum and maximum hints keep it fixed for the user while we still size it.
    // resize() is honoured because the window stays resizable for GTK itself.
    fix_size(w, static_cast<int>(decl.width), static_cast<int>(decl.height));
  }

  WebKitWebView* view = bridge_.create_view(decl.label, decl.page);
  w.view = GTK_WIDGET(view);
  if (decl.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(w.window), w.view);
  gtk_widget_show(w.view);

  g_signal_connect(w.window, "delete-event",
                   G_CALLBACK((+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                     WindowEvent event{WindowEventKind::CloseRequested, false};
                     static_cast<GtkWindows*>(self)->dispatch(label_of(widget), event);
                     return event.prevent_close;  // TRUE keeps the window
                   })),
                   this);
  g_signal_connect(w.window, "focus-in-event",
                   G_CALLBACK((+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                     WindowEvent event{WindowEventKind::FocusGained, false};
                     static_cast<GtkWindows*>(self)->dispatch(label_of(widget), event);
                     return FALSE;
                   })),
                   this);
  g_signal_connect(w.window, "focus-out-event",
                   G_CALLBACK((+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                     WindowEvent event{WindowEventKind::FocusLost, false};
                     static_cast<GtkWindows*>(self)->dispatch(label_of(widget), event);
                     return FALSE;
                   })),
                   this);
  g_signal_connect(w.window, "destroy", G_CALLBACK((+[](GtkWidget* widget, gpointer self) {
                     auto* windows = static_cast<GtkWindows*>(self);
                     const std::string label = label_of(widget);
                     windows->bridge_.forget_view(label);
                     if (Window* gone = windows->find(label)) windows->drop_shape(*gone);
                     windows->windows_.erase(label);
                     std::lock_guard lock(windows->labels_mutex_);
                     windows->labels_.erase(label);
                     windows->shown_.erase(label);
                   })),
                   this);
  // Both signals run after GTK has changed the widget's visible flag.
  g_signal_connect(w.window, "show", G_CALLBACK((+[](GtkWidget* widget, gpointer self) {
                     auto* windows = static_cast<GtkWindows*>(self);
                     std::lock_guard lock(windows->labels_mutex_);
                     windows->shown_.insert(label_of(widget));
                   })),
                   this);
  g_signal_connect(w.window, "hide", G_CALLBACK((+[](GtkWidget* widget, gpointer self) {
                     auto* windows = static_cast<GtkWindows*>(self);
                     std::lock_guard lock(windows->labels_mutex_);
                     windows->shown_.erase(label_of(widget));
                   })),
                   this);

  const bool visible = decl.visible;
  auto& stored = windows_[decl.label] = std::move(w);
  {
    std::lock_guard lock(labels_mutex_);
    labels_.insert(decl.label);
  }
  if (stored.decl.transparent) follow_compositor(stored);
  if (visible) present(stored, stored.decl.focus && stored.decl.focusable);
  return ok_status();
}

void GtkWindows::fix_size(Window& w, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = std::max(1, width);
  hints.min_height = hints.max_height = std::max(1, height);
  gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_window_resize(GTK_WINDOW(w.window), hints.min_width, hints.min_height);
}

void GtkWindows::present(Window& w, bool take_focus) {
  GtkWindow* window = GTK_WINDOW(w.window);
  if (!take_focus) {
    // Mapping reads the flag: a window mapped without it gets user time 0 and no focus.
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_widget_show(w.window);
    gtk_window_set_focus_on_map(window, w.decl.focus && w.decl.focusable);
    return;
  }
  gtk_widget_show(w.window);
  // Focus-stealing prevention compares timestamps: the server's current time always wins,
  // where GDK_CURRENT_TIME or a stale event time may be refused.
  GdkWindow* gdk_window = gtk_widget_get_window(w.window);
  guint32 now = GDK_CURRENT_TIME;
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) now = gdk_x11_get_server_time(gdk_window);
  gtk_window_present_with_time(window, now);
}

template <class Op>
Status GtkWindows::request(const std::string& label, Op op) {
  if (main_.is_main_thread()) {
    Window* w = find(label);
    if (!w) return unknown_window(label);
    op(*w);
    return ok_status();
  }
  main_.post([this, label, op]() mutable {
    if (Window* w = find(label)) op(*w);
  });
  return ok_status();
}

void GtkWindows::note_show_requested(const std::string& label) {
  // Counted from the request on: a show posted by one worker must not be missed by a capture
  // that hides our windows a moment later, since the main thread runs the show first.
  std::lock_guard lock(labels_mutex_);
  if (labels_.contains(label)) shown_.insert(label);
}

Status GtkWindows::show(const std::string& label) {
  note_show_requested(label);
  return request(label, [this](Window& w) { present(w, w.decl.focusable); });
}

Status GtkWindows::show_without_focus(const std::string& label) {
  note_show_requested(label);
  return request(label, [this](Window& w) { present(w, false); });
}

void GtkWindows::hide_window(Window& w) {
  GdkWindow* surface = gtk_widget_get_window(w.window);
  const bool fullscreen = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
  gtk_widget_hide(w.window);
  // GDK leaves out the work area of a monitor that shows one of our fullscreen windows, and
  // learns that a hidden one left fullscreen only when the window manager answers. Unmapped,
  // the state drops at once, so a window placed right after (the notification that follows
  // a selection) lands inside the work area instead of over the panel.
  if (fullscreen) gtk_window_unfullscreen(GTK_WINDOW(w.window));
}

Status GtkWindows::hide(const std::string& label) {
  return request(label, [](Window& w) { hide_window(w); });
}

Result<bool> GtkWindows::hide_and_wait(const std::string& label) {
  // What to watch: the window and the frame the window manager put around it.
  struct Watch {
    bool map_pending = false;
    bool was_mapped = false;
    ::Window client = 0;
    ::Window frame = 0;
  };
  // A window shown a moment ago may not be mapped yet: the window manager maps it when it gets
  // to the request, which could be after our hide and right over the grab. Such a window is
  // hidden once the window manager has mapped it (GDK then drops its withdrawn state).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  Result<Watch> watch = err("la boucle principale est arrêtée");
  for (;;) {
    const bool may_wait = std::chrono::steady_clock::now() < deadline;
    watch = main_.call(
        [this, label, may_wait]() -> Result<Watch> {
          Window* w = find(label);
          if (!w) return unknown_window(label);
          Watch found;
          GdkWindow* surface = gtk_widget_get_window(w->window);
          if (surface && GDK_IS_X11_WINDOW(surface) && gtk_widget_get_mapped(w->window)) {
            if (may_wait && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_WITHDRAWN)) {
              found.map_pending = true;
              return found;
            }
            found.was_mapped = true;
            found.client = GDK_WINDOW_XID(surface);
            found.frame = top_level_of(GDK_WINDOW_XDISPLAY(surface), found.client);
          }
          hide_window(*w);
          gdk_display_sync(gtk_widget_get_display(w->window));
          return found;
        },
        Result<Watch>(err("la boucle principale est arrêtée")));
    if (!watch || !watch->map_pending) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!watch) return std::move(watch).take_error();
  if (!watch->was_mapped) return false;

  // The window manager unmaps its frame only once it has heard of the withdrawal.
  const auto unmapped_by = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < unmapped_by) {
    const bool gone = main_.call(
        [w = *watch] {
          GdkDisplay* display = gdk_display_get_default();
          if (!display || !GDK_IS_X11_DISPLAY(display)) return true;
          ::Display* x = gdk_x11_display_get_xdisplay(display);
          return !viewable(x, w.client) && (w.frame == 0 || !viewable(x, w.frame));
        },
        true);
    if (gone) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

Result<bool> GtkWindows::hide_all_and_wait(const std::vector<std::string>& labels) {
  {
    // None of them shown: nothing to hide, and no turn of the main loop to wait for.
    std::lock_guard lock(labels_mutex_);
    if (std::none_of(labels.begin(), labels.end(), [this](const std::string& l) { return shown_.contains(l); })) {
      return false;
    }
  }
  // As hide_and_wait, for all the windows in each turn of the main loop.
  struct Watch {
    ::Window client = 0;
    ::Window frame = 0;
  };
  std::vector<Watch> watches;
  std::vector<std::string> left = labels;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  for (;;) {
    const bool may_wait = std::chrono::steady_clock::now() < deadline;
    std::vector<std::string> pending;
    const bool ran = main_.call(
        [&] {
          for (const std::string& label : left) {
            Window* w = find(label);
            if (!w) continue;
            GdkWindow* surface = gtk_widget_get_window(w->window);
            if (surface && GDK_IS_X11_WINDOW(surface) && gtk_widget_get_mapped(w->window)) {
              if (may_wait && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_WITHDRAWN)) {
                pending.push_back(label);  // shown a moment ago, not mapped yet
                continue;
              }
              const ::Window client = GDK_WINDOW_XID(surface);
              watches.push_back({client, top_level_of(GDK_WINDOW_XDISPLAY(surface), client)});
            }
            hide_window(*w);
          }
          if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
          return true;
        },
        false);
    if (!ran) return err("la boucle principale est arrêtée");
    if (pending.empty()) break;
    left = std::move(pending);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (watches.empty()) return false;

  const auto unmapped_by = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < unmapped_by) {
    const bool gone = main_.call(
        [&watches] {
          GdkDisplay* display = gdk_display_get_default();
          if (!display || !GDK_IS_X11_DISPLAY(display)) return true;
          ::Display* x = gdk_x11_display_get_xdisplay(display);
          for (const Watch& w : watches) {
            if (viewable(x, w.client) || (w.frame != 0 && viewable(x, w.frame))) return false;
          }
          return true;
        },
        true);
    if (gone) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

Status GtkWindows::focus(const std::string& label) {
  return request(label, [this](Window& w) {
    if (gtk_widget_get_visible(w.window) && w.decl.focusable) present(w, true);
  });
}

Status GtkWindows::unminimize(const std::string& label) {
  return request(label, [](Window& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}

Status GtkWindows::set_position(const std::string& label, PhysicalPoint position) {
  return request(label, [position](Window& w) {
    const int s = scale_of(w);
    gtk_window_move(GTK_WINDOW(w.window), to_logical(position.x, s), to_logical(position.y, s));
  });
}

Status GtkWindows::set_size(const std::string& label, PhysicalSize size) {
  return request(label, [this, size](Window& w) {
    const int s = scale_of(w);
    const int width = std::max(1, to_logical(size.width, s));
    const int height = std::max(1, to_logical(size.height, s));
    if (w.decl.resizable) {
      gtk_window_resize(GTK_WINDOW(w.window), width, height);
    } else {
      fix_size(w, width, height);
    }
  });
}

Status GtkWindows::cover_monitor(const std::string& label, const DisplayMonitor& monitor) {
  return request(label, [this, monitor](Window& w) {
    GtkWindow* window = GTK_WINDOW(w.window);
    const int s = std::max(1, static_cast<int>(monitor.scale_factor));
    fix_size(w, to_logical(monitor.size.width, s), to_logical(monitor.size.height, s));
    gtk_window_move(window, to_logical(monitor.position.x, s), to_logical(monitor.position.y, s));
    gtk_window_set_keep_above(window, TRUE);
    // Window managers keep ordinary windows off panels; a fullscreen one covers them and
    // sits above them while it has the focus.
    // A monitor GDK does not list is only part of what the window manager calls a monitor:
    // fullscreen there would spread over its neighbours, so the window keeps its own area.
    const int index = GdkDisplayMonitors::gdk_index_of(monitor);
    if (index >= 0) gtk_window_fullscreen_on_monitor(window, gtk_widget_get_screen(w.window), index);
  });
}

void GtkWindows::set_default_icon(const RgbaImage& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.pixels.size() < size_t{icon.width} * icon.height * 4) {
    return;
  }
  GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                static_cast<int>(icon.width),
                                                static_cast<int>(icon.height),
                                                static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(pixbuf);
  for (auto& [label, w] : windows_) gtk_window_set_icon(GTK_WINDOW(w.window), pixbuf);
  g_object_unref(pixbuf);
}

bool GtkWindows::exists(const std::string& label) {
  std::lock_guard lock(labels_mutex_);
  return labels_.contains(label);
}

Result<bool> GtkWindows::is_visible(const std::string& label) {
  std::lock_guard lock(labels_mutex_);
  if (!labels_.contains(label)) return unknown_window(label);
  return shown_.contains(label);
}

Result<bool> GtkWindows::is_minimized(const std::string& label) {
  return main_.call(
      [this, label]() -> Result<bool> {
        Window* w = find(label);
        if (!w) return unknown_window(label);
        GdkWindow* gdk_window = gtk_widget_get_window(w->window);
        if (!gdk_window) return false;
        return (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
      },
      Result<bool>(err("la boucle principale est arrêtée")));
}

Result<double> GtkWindows::scale_factor(const std::string& label) {
  return main_.call(
      [this, label]() -> Result<double> {
        Window* w = find(label);
        if (!w) return unknown_window(label);
        return static_cast<double>(scale_of(*w));
      },
      Result<double>(err("la boucle principale est arrêtée")));
}

void GtkWindows::set_event_handler(EventHandler handler) { handler_ = std::move(handler); }

}  // namespace tilora
