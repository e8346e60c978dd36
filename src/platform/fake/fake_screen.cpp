/*
 * Holds the scripted desktop behind one mutex. Setters replace the monitors, cursor, windows or
 * foreground handle wholesale, and getters return copies, so a reader never sees a half-updated
 * list. set_monitors assigns missing handles before storing. monitor_index_at and rect_contains
 * locate a point, and fake_black_image supplies pixels where none were scripted.
 */
#include "platform/fake/fake_screen.h"

namespace tilora {

FakeMonitor FakeMonitor::at(int32_t x, int32_t y, uint32_t w, uint32_t h, double scale,
                            bool primary) {
  FakeMonitor monitor;
  monitor.info.position = {x, y};
  monitor.info.size = {w, h};
  monitor.info.work_area = {x, y, w, h};
  monitor.info.scale_factor = scale;
  monitor.primary = primary;
  return monitor;
}

bool rect_contains(const PhysicalRect& rect, PhysicalPoint point) {
  // Widened to 64 bits so subtraction and comparison cannot overflow. A rect at x 10 with width 5
  // holds x 10 to 14; x 15 gives dx 5, which is not below 5, so the point is outside.
  const int64_t dx = int64_t{point.x} - rect.x;
  const int64_t dy = int64_t{point.y} - rect.y;
  return dx >= 0 && dy >= 0 && dx < int64_t{rect.width} && dy < int64_t{rect.height};
}

RgbaImage fake_black_image(uint32_t width, uint32_t height) {
  RgbaImage image(width, height);
  // Starting at index 3 and stepping by 4 sets each pixel's fourth byte to 255 and leaves the
  // other three bytes as constructed.
  for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

FakeScreen::FakeScreen() {
  auto monitor = FakeMonitor::at(0, 0, 1920, 1080, 1.0, true);
  monitor.info.name = "FAKE-1";
  set_monitors({monitor});
}

void FakeScreen::set_monitors(std::vector<FakeMonitor> monitors) {
  for (size_t i = 0; i < monitors.size(); ++i) {
    // Only zero handles are filled, each with its 1-based index: handles 0, 7 and 0 become 1, 7
    // and 3.
    if (monitors[i].handle == 0) monitors[i].handle = i + 1;
  }
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void FakeScreen::set_cursor(PhysicalPoint position) {
  std::lock_guard lock(mutex_);
  cursor_ = position;
}

void FakeScreen::set_windows(std::vector<FakeCaptureWindow> windows) {
  std::lock_guard lock(mutex_);
  windows_ = std::move(windows);
}

void FakeScreen::set_foreground_window(std::optional<WindowHandle> window) {
  std::lock_guard lock(mutex_);
  foreground_ = window;
}

std::vector<FakeMonitor> FakeScreen::monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}

PhysicalPoint FakeScreen::cursor() const {
  std::lock_guard lock(mutex_);
  return cursor_;
}

std::vector<FakeCaptureWindow> FakeScreen::windows() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

std::optional<WindowHandle> FakeScreen::foreground_window() const {
  std::lock_guard lock(mutex_);
  return foreground_;
}

std::optional<size_t> FakeScreen::monitor_index_at(PhysicalPoint point) const {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < monitors_.size(); ++i) {
    const auto& info = monitors_[i].info;
    PhysicalRect bounds{info.position.x, info.position.y, info.size.width, info.size.height};
    // Overlapping monitors give the first match in list order.
    if (rect_contains(bounds, point)) return i;
  }
  return std::nullopt;
}

}  // namespace tilora
