/*
 * Serves the capture layer from FakeScreen directly on the calling thread; unlike the display
 * fake, no method goes through on_main. Each method first logs its name and arguments. The
 * Result-returning methods use record_status, so a scripted failure returns before the screen is
 * read. is_minimized, window_process_id and foreground_window only record, and they answer false,
 * 0 or the stored foreground instead of failing. find_monitor and find_window search fresh copies
 * by handle, and a miss is an error that names the handle.
 */
#include "platform/fake/fake_screen_capture.h"

namespace tilora {

Result<FakeMonitor> FakeScreenCapture::find_monitor(MonitorHandle handle) const {
  for (auto& monitor : screen_.monitors()) {
    // The list is a temporary kept alive for this loop, so moving the match out avoids copying its
    // image.
    if (monitor.handle == handle) return std::move(monitor);
  }
  return err("écran inconnu : " + std::to_string(handle));
}

Result<FakeCaptureWindow> FakeScreenCapture::find_window(WindowHandle handle) const {
  for (auto& window : screen_.windows()) {
    if (window.handle == handle) return std::move(window);
  }
  return err("fenêtre inconnue : " + std::to_string(handle));
}

Result<std::optional<MonitorHandle>> FakeScreenCapture::monitor_from_point(PhysicalPoint point) {
  TILORA_TRY(record_status("monitor_from_point",
                           {std::to_string(point.x), std::to_string(point.y)}));
  auto index = screen_.monitor_index_at(point);
  if (!index) return std::optional<MonitorHandle>();
  auto monitors = screen_.monitors();
  // monitor_index_at and monitors take the lock separately, so a set_monitors between them can
  // shrink the list; an index past the new end counts as no monitor.
  if (*index >= monitors.size()) return std::optional<MonitorHandle>();  // changed meanwhile
  return std::optional<MonitorHandle>(monitors[*index].handle);
}

Result<std::vector<MonitorHandle>> FakeScreenCapture::monitors() {
  TILORA_TRY(record_status("monitors", {}));
  std::vector<MonitorHandle> handles;
  for (const auto& monitor : screen_.monitors()) handles.push_back(monitor.handle);
  return handles;
}

Result<bool> FakeScreenCapture::is_primary(MonitorHandle monitor) {
  TILORA_TRY(record_status("is_primary", {std::to_string(monitor)}));
  auto found = find_monitor(monitor);
  if (!found) return std::move(found).take_error();
  return found->primary;
}

Result<PhysicalPoint> FakeScreenCapture::monitor_origin(MonitorHandle monitor) {
  TILORA_TRY(record_status("monitor_origin", {std::to_string(monitor)}));
  auto found = find_monitor(monitor);
  if (!found) return std::move(found).take_error();
  return found->info.position;
}

Result<RgbaImage> FakeScreenCapture::grab_monitor(MonitorHandle monitor) {
  TILORA_TRY(record_status("grab_monitor", {std::to_string(monitor)}));
  auto found = find_monitor(monitor);
  if (!found) return std::move(found).take_error();
  // Unscripted pixels: a 1920×1080 monitor yields a 1920×1080 opaque black image.
  if (found->image.pixels.empty()) {
    return fake_black_image(found->info.size.width, found->info.size.height);
  }
  return std::move(found->image);
}

Result<PhysicalPoint> FakeScreenCapture::cursor_position() {
  TILORA_TRY(record_status("cursor_position", {}));
  return screen_.cursor();
}

Result<std::vector<WindowHandle>> FakeScreenCapture::windows() {
  TILORA_TRY(record_status("windows", {}));
  std::vector<WindowHandle> handles;
  for (const auto& window : screen_.windows()) handles.push_back(window.handle);
  return handles;
}

Result<PhysicalRect> FakeScreenCapture::window_frame(WindowHandle window) {
  TILORA_TRY(record_status("window_frame", {std::to_string(window)}));
  auto found = find_window(window);
  if (!found) return std::move(found).take_error();
  return found->frame;
}

Result<std::string> FakeScreenCapture::window_title(WindowHandle window) {
  TILORA_TRY(record_status("window_title", {std::to_string(window)}));
  auto found = find_window(window);
  if (!found) return std::move(found).take_error();
  return found->title;
}

bool FakeScreenCapture::is_minimized(WindowHandle window) {
  record("is_minimized", {std::to_string(window)});
  auto found = find_window(window);
  // An unknown handle counts as not minimized rather than as an error.
  return found.ok() && found->minimized;
}

uint32_t FakeScreenCapture::window_process_id(WindowHandle window) {
  record("window_process_id", {std::to_string(window)});
  auto found = find_window(window);
  // An unknown window gives process id 0.
  return found.ok() ? found->process_id : 0;
}

std::optional<WindowHandle> FakeScreenCapture::foreground_window() {
  record("foreground_window", {});
  return screen_.foreground_window();
}

Result<RgbaImage> FakeScreenCapture::window_image(WindowHandle window) {
  TILORA_TRY(record_status("window_image", {std::to_string(window)}));
  auto found = find_window(window);
  if (!found) return std::move(found).take_error();
  if (found->image.pixels.empty()) {
    // Sized from the scripted frame, so changing a window's frame also changes its fallback image.
    return fake_black_image(found->frame.width, found->frame.height);
  }
  return std::move(found->image);
}

}  // namespace tilora
