/*
 * Turns the screen into opaque RGBA images for each capture mode through the ScreenCapture layer,
 * passing its errors on unchanged. monitor_for_point chooses a monitor and capture_monitor_at
 * grabs it along with its desktop origin. capture_all_monitors grabs each monitor with
 * grab_monitor and stitches them by origin. capture_active_window picks a window, then cuts its
 * frame out of the monitor under its centre. capture_last_zone cuts a stored rectangle again from
 * the monitor found by its stored point.
 */
#include "flow/grabbing.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "flow/app_state.h"
#include "flow/image_ops.h"

namespace tilora {
namespace {

// The lookup returns an optional inside a Result: an error stops here, while an empty optional
// means no monitor holds the point and the fallbacks below apply.
Result<MonitorHandle> monitor_for_point(ScreenCapture& screen, int32_t x, int32_t y) {
  auto found = screen.monitor_from_point(PhysicalPoint{x, y});
  if (!found) return std::move(found).take_error();
  if (found->has_value()) return **found;

  auto all = screen.monitors();
  if (!all) return std::move(all).take_error();
  if (all->empty()) return err(kNoMonitorText);
  for (MonitorHandle monitor : *all) {
    // A failed primary query counts as not primary rather than aborting the search.
    auto primary = screen.is_primary(monitor);
    if (primary && *primary) return monitor;
  }
  return all->front();
}

}  // namespace

Result<MonitorShot> capture_monitor_at(ScreenCapture& screen, int32_t x, int32_t y) {
  auto monitor = monitor_for_point(screen, x, y);
  if (!monitor) return std::move(monitor).take_error();
  auto origin = screen.monitor_origin(*monitor);
  if (!origin) return std::move(origin).take_error();
  auto image = screen.grab_monitor(*monitor);
  if (!image) return std::move(image).take_error();
  MonitorShot shot{std::move(*image), origin->x, origin->y};
  force_opaque(shot.image);
  return shot;
}

// Alpha is kept as grabbed here; capture_all_monitors makes the canvas opaque only after draw_over
// has composed the shots.
std::optional<MonitorShot> grab_monitor(ScreenCapture& screen, MonitorHandle monitor) {
  auto origin = screen.monitor_origin(monitor);
  if (!origin) return std::nullopt;
  auto image = screen.grab_monitor(monitor);
  if (!image) return std::nullopt;
  return MonitorShot{std::move(*image), origin->x, origin->y};
}

Result<RgbaImage> capture_all_monitors(ScreenCapture& screen) {
  auto monitors = screen.monitors();
  if (!monitors) return std::move(monitors).take_error();

  std::vector<MonitorShot> shots;
  for (MonitorHandle monitor : *monitors) {
    if (auto shot = grab_monitor(screen, monitor)) shots.push_back(std::move(*shot));
  }
  // Monitors whose grab failed are skipped; only losing all of them is an error.
  if (shots.empty()) return err(kNoMonitorGrabbedText);

  // 64-bit bounds: an origin near the i32 limit plus a width must not wrap.
  int64_t left = std::numeric_limits<int64_t>::max();
  int64_t top = std::numeric_limits<int64_t>::max();
  int64_t right = std::numeric_limits<int64_t>::min();
  int64_t bottom = std::numeric_limits<int64_t>::min();
  for (const MonitorShot& shot : shots) {
    left = std::min<int64_t>(left, shot.origin_x);
    top = std::min<int64_t>(top, shot.origin_y);
    // Example: origin 2147483000 plus width 3840 is 2147486840, past the i32 maximum but exact in
    // 64 bits.
    right = std::max<int64_t>(right, int64_t{shot.origin_x} + shot.image.width);
    bottom = std::max<int64_t>(bottom, int64_t{shot.origin_y} + shot.image.height);
  }
  // Example: one monitor at x = -1920 and one ending at x = 2560 give a canvas 4480 wide; sides
  // beyond u32 are capped.
  constexpr int64_t kMaxSide = std::numeric_limits<uint32_t>::max();
  RgbaImage canvas(static_cast<uint32_t>(std::min(right - left, kMaxSide)),
                   static_cast<uint32_t>(std::min(bottom - top, kMaxSide)));
  for (const MonitorShot& shot : shots) {
    // Offsets are relative to the bounding box, so they are never negative; later shots overwrite
    // earlier ones where they overlap.
    draw_over(canvas, shot.image, shot.origin_x - left, shot.origin_y - top);
  }
  force_opaque(canvas);
  return canvas;
}

bool window_candidate(ScreenCapture& screen, uint32_t own_pid, WindowHandle window) {
  if (screen.is_minimized(window)) return false;
  if (screen.window_process_id(window) == own_pid) return false;
  auto frame = screen.window_frame(window);
  if (!frame) return false;
  // The 2 x 2 minimum matches crop_region, which refuses anything smaller.
  return frame->width >= 2 && frame->height >= 2;
}

Result<RgbaImage> capture_active_window(ScreenCapture& screen, uint32_t own_pid) {
  auto windows = screen.windows();
  if (!windows) return std::move(windows).take_error();

  std::vector<WindowHandle> candidates;
  for (WindowHandle window : *windows) {
    if (window_candidate(screen, own_pid, window)) candidates.push_back(window);
  }
  if (candidates.empty()) return err(kNoWindowText);

  std::optional<WindowHandle> chosen;
  for (WindowHandle window : candidates) {
    if (screen.foreground_window() == window) {
      chosen = window;
      break;
    }
  }
  // Without a foreground match, the first candidate with a non-empty title wins; a failed title
  // query skips that window.
  if (!chosen) {
    for (WindowHandle window : candidates) {
      auto title = screen.window_title(window);
      if (title && !title->empty()) {
        chosen = window;
        break;
      }
    }
  }
  if (!chosen) return err(kNoWindowText);

  auto frame = screen.window_frame(*chosen);
  if (!frame) return std::move(frame).take_error();
  // The frame sizes are unsigned in the layer; the window rectangle is signed 32-bit.
  const int64_t x = frame->x;
  const int64_t y = frame->y;
  const int64_t width = std::min<int64_t>(frame->width, std::numeric_limits<int32_t>::max());
  const int64_t height = std::min<int64_t>(frame->height, std::numeric_limits<int32_t>::max());
  // Example: x = 100 and width 800 give centre_x 500; the clamp keeps huge frames inside i32.
  const auto centre_x = static_cast<int32_t>(std::clamp<int64_t>(
      x + width / 2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  const auto centre_y = static_cast<int32_t>(std::clamp<int64_t>(
      y + height / 2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));

  auto shot = capture_monitor_at(screen, centre_x, centre_y);
  if (!shot) return std::move(shot).take_error();
  // The crop is relative to the monitor image: a window at x = 2000 on a monitor whose origin is
  // 1920 is cut from column 80. A window with fewer than 2 pixels on that monitor falls through to
  // its own image.
  if (auto cut = crop_region(shot->image, x - shot->origin_x, y - shot->origin_y, width, height)) {
    return std::move(*cut);
  }
  auto own = screen.window_image(*chosen);
  if (!own) return std::move(own).take_error();
  force_opaque(*own);
  return std::move(*own);
}

// The zone's x and y are relative to the monitor image it was cut from, and its point lies one
// pixel inside that monitor's origin, so the same monitor is found again.
Result<RgbaImage> capture_last_zone(ScreenCapture& screen, const LastZone& zone) {
  auto shot = capture_monitor_at(screen, zone.point_x, zone.point_y);
  if (!shot) return std::move(shot).take_error();
  auto cut = crop_region(shot->image, zone.x, zone.y, zone.width, zone.height);
  // Fails when the monitor at that point no longer covers at least 2 x 2 pixels of the zone.
  if (!cut) return err(kZoneOffScreenText);
  return std::move(*cut);
}

}  // namespace tilora
