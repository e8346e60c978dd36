// The scripted desktop that the fake display and the fake screen-capture layer both look at:
// monitors (each may carry its pixels), the cursor, and other programs' windows.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/image.h"
#include "platform/geometry.h"
#include "platform/screen_capture.h"

namespace tilora {

struct FakeMonitor {
  DisplayMonitor info;
  bool primary = false;
  // The capture layer's handle; 0 gives the monitor its 1-based position in the list.
  MonitorHandle handle = 0;
  // What a grab returns; when empty, a grab returns an opaque black image of `info.size`.
  RgbaImage image;

  // A monitor at (x, y) of w×h physical pixels whose work area is the whole monitor.
  static FakeMonitor at(int32_t x, int32_t y, uint32_t w, uint32_t h, double scale = 1.0,
                        bool primary = false);
};

// A window of another program, as the capture layer lists it.
struct FakeCaptureWindow {
  WindowHandle handle = 0;
  PhysicalRect frame;
  std::string title;
  uint32_t process_id = 0;
  bool minimized = false;
  RgbaImage image;  // its own pixels; when empty, an opaque black image of the frame's size
};

// Every member: any thread.
class FakeScreen {
 public:
  FakeScreen();  // one 1920×1080 primary monitor at the origin, cursor at (0, 0), no windows

  void set_monitors(std::vector<FakeMonitor> monitors);
  void set_cursor(PhysicalPoint position);
  // Topmost first, as the capture layer lists them.
  void set_windows(std::vector<FakeCaptureWindow> windows);
  void set_foreground_window(std::optional<WindowHandle> window);

  std::vector<FakeMonitor> monitors() const;  // handles filled in
  PhysicalPoint cursor() const;
  std::vector<FakeCaptureWindow> windows() const;
  std::optional<WindowHandle> foreground_window() const;

  // Index of the monitor containing `point` (never the nearest one).
  std::optional<size_t> monitor_index_at(PhysicalPoint point) const;

 private:
  mutable std::mutex mutex_;
  std::vector<FakeMonitor> monitors_;
  PhysicalPoint cursor_;
  std::vector<FakeCaptureWindow> windows_;
  std::optional<WindowHandle> foreground_;
};

// Whether `point` lies inside `rect` (right and bottom edges excluded).
bool rect_contains(const PhysicalRect& rect, PhysicalPoint point);

// An opaque black image, as the fakes return when no pixels were scripted.
RgbaImage fake_black_image(uint32_t width, uint32_t height);

}  // namespace tilora
