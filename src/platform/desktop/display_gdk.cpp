#include "platform/desktop/display_gdk.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#undef Status  // Xlib's macro would clash with ours

#include <algorithm>
#include <cmath>

namespace tilora {
namespace {

struct MonitorEntry {
  DisplayMonitor monitor;
  bool primary = false;
};

PhysicalRect to_physical(const GdkRectangle& r, int scale) {
  return {r.x * scale, r.y * scale, static_cast<uint32_t>(std::max(0, r.width * scale)),
          static_cast<uint32_t>(std::max(0, r.height * scale))};
}

// The GDK monitor that shows the physical point: scale factor and work area come from it.
GdkMonitor* gdk_monitor_containing(GdkDisplay* display, PhysicalPoint p) {
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    const int s = gdk_monitor_get_scale_factor(m);
    const PhysicalRect r = to_physical(g, s);
    if (p.x >= r.x && p.y >= r.y && p.x < r.x + static_cast<int64_t>(r.width) &&
        p.y < r.y + static_cast<int64_t>(r.height)) {
      return m;
    }
  }
  return nullptr;
}

// The scale GDK applies to the whole X screen: on X11 every window of a screen has the same.
int screen_scale(GdkDisplay* display) {
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  return root ? std::max(1, gdk_window_get_scale_factor(root)) : 1;
}

PhysicalRect intersection(const PhysicalRect& a, const PhysicalRect& b) {
  const int64_t left = std::max<int64_t>(a.x, b.x);
  const int64_t top = std::max<int64_t>(a.y, b.y);
  const int64_t right = std::min<int64_t>(a.x + int64_t{a.width}, b.x + int64_t{b.width});
  const int64_t bottom = std::min<int64_t>(a.y + int64_t{a.height}, b.y + int64_t{b.height});
  if (right <= left || bottom <= top) return b;  // no overlap: the monitor's own area
  return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<uint32_t>(right - left),
          static_cast<uint32_t>(bottom - top)};
}

// Scale factor and work area of `out` from the GDK monitor `m` that shows it. GDK may know the
// area only as part of a larger monitor of its own: the work area then stays within `out`.
void fill_from_gdk(GdkMonitor* m, DisplayMonitor& out) {
  const int s = gdk_monitor_get_scale_factor(m);
  GdkRectangle work;
  gdk_monitor_get_workarea(m, &work);
  out.scale_factor = s;
  out.work_area = intersection(to_physical(work, s),
                               {out.position.x, out.position.y, out.size.width, out.size.height});
}

// RandR 1.5 lists monitors in the server's order with their primary flag; GDK's own list may
// be reordered by hot-plugging and calls monitor 0 primary when the server marks none.
std::optional<std::vector<MonitorEntry>> list_from_randr(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  ::Display* x = gdk_x11_display_get_xdisplay(display);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(x, &event_base, &error_base) || !XRRQueryVersion(x, &major, &minor) ||
      major < 1 || (major == 1 && minor < 5)) {
    return std::nullopt;
  }
  int count = 0;
  XRRMonitorInfo* infos = XRRGetMonitors(x, DefaultRootWindow(x), True, &count);
  if (!infos) return std::nullopt;
  std::vector<MonitorEntry> list;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& info = infos[i];
    MonitorEntry e;
    if (char* name = XGetAtomName(x, info.name)) {
      e.monitor.name = name;
      XFree(name);
    }
    e.monitor.position = {info.x, info.y};
    e.monitor.size = {static_cast<uint32_t>(info.width), static_cast<uint32_t>(info.height)};
    e.monitor.work_area = {info.x, info.y, e.monitor.size.width, e.monitor.size.height};
    e.primary = info.primary != 0;
    if (GdkMonitor* m = gdk_monitor_containing(display, {info.x + info.width / 2,
                                                         info.y + info.height / 2})) {
      fill_from_gdk(m, e.monitor);
    } else {
      // A monitor without an output of its own (an ultrawide screen split with
      // "xrandr --setmonitor … none") is no GDK monitor, but GDK scales it like the rest.
      e.monitor.scale_factor = screen_scale(display);
    }
    list.push_back(std::move(e));
  }
  XRRFreeMonitors(infos);
  if (list.empty()) return std::nullopt;
  return list;
}

std::vector<MonitorEntry> list_from_gdk(GdkDisplay* display) {
  std::vector<MonitorEntry> list;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    const PhysicalRect r = to_physical(g, gdk_monitor_get_scale_factor(m));
    MonitorEntry e;
    if (const char* model = gdk_monitor_get_model(m)) e.monitor.name = model;
    e.monitor.position = {r.x, r.y};
    e.monitor.size = {r.width, r.height};
    fill_from_gdk(m, e.monitor);
    e.primary = gdk_monitor_is_primary(m);
    list.push_back(std::move(e));
  }
  return list;
}

Result<std::vector<MonitorEntry>> entries_on_main() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return err("aucun affichage n'est ouvert");
  if (auto randr = list_from_randr(display)) return std::move(*randr);
  return list_from_gdk(display);
}

}  // namespace

bool monitor_contains(const DisplayMonitor& m, PhysicalPoint p) {
  return p.x >= m.position.x && p.y >= m.position.y &&
         p.x < m.position.x + static_cast<int64_t>(m.size.width) &&
         p.y < m.position.y + static_cast<int64_t>(m.size.height);
}

Result<std::vector<DisplayMonitor>> GdkDisplayMonitors::list_on_main() {
  auto entries = entries_on_main();
  if (!entries) return std::move(entries).take_error();
  std::vector<DisplayMonitor> list;
  for (auto& e : *entries) list.push_back(std::move(e.monitor));
  return list;
}

int GdkDisplayMonitors::gdk_index_of(const DisplayMonitor& monitor) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return -1;
  // Only GDK's monitor of exactly this area: one that merely contains it is larger.
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    const PhysicalRect r = to_physical(g, gdk_monitor_get_scale_factor(m));
    if (r.x == monitor.position.x && r.y == monitor.position.y && r.width == monitor.size.width &&
        r.height == monitor.size.height) {
      return i;
    }
  }
  return -1;
}

Result<std::vector<DisplayMonitor>> GdkDisplayMonitors::monitors() {
  return main_.call([] { return list_on_main(); },
                    Result<std::vector<DisplayMonitor>>(err("la boucle principale est arrêtée")));
}

Result<std::optional<DisplayMonitor>> GdkDisplayMonitors::primary_monitor() {
  using R = Result<std::optional<DisplayMonitor>>;
  return main_.call(
      []() -> R {
        auto entries = entries_on_main();
        if (!entries) return std::move(entries).take_error();
        for (auto& e : *entries) {
          if (e.primary) return std::optional<DisplayMonitor>(std::move(e.monitor));
        }
        return std::optional<DisplayMonitor>();
      },
      R(err("la boucle principale est arrêtée")));
}

Result<std::optional<DisplayMonitor>> GdkDisplayMonitors::monitor_at(PhysicalPoint point) {
  using R = Result<std::optional<DisplayMonitor>>;
  return main_.call(
      [point]() -> R {
        auto list = list_on_main();
        if (!list) return std::move(list).take_error();
        // GDK would answer the nearest monitor: containment is checked here instead.
        for (auto& m : *list) {
          if (monitor_contains(m, point)) return std::optional<DisplayMonitor>(std::move(m));
        }
        return std::optional<DisplayMonitor>();
      },
      R(err("la boucle principale est arrêtée")));
}

Result<PhysicalPoint> GdkDisplayMonitors::cursor_position() {
  using R = Result<PhysicalPoint>;
  return main_.call(
      []() -> R {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return err("aucun affichage n'est ouvert");
        if (GDK_IS_X11_DISPLAY(display)) {
          // Xlib reports the pointer in device pixels, which are our physical pixels.
          ::Display* x = gdk_x11_display_get_xdisplay(display);
          ::Window root = 0, child = 0;
          int rx = 0, ry = 0, wx = 0, wy = 0;
          unsigned mask = 0;
          if (XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rx, &ry, &wx, &wy, &mask)) {
            return PhysicalPoint{rx, ry};
          }
        }
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return err("aucun pointeur n'est disponible");
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
        const int s = m ? gdk_monitor_get_scale_factor(m) : 1;
        return PhysicalPoint{x * s, y * s};
      },
      R(err("la boucle principale est arrêtée")));
}

}  // namespace tilora
