// The screen-capture layer: pixels of monitors and windows, read from a capture worker thread.
// It keeps its own display connection: never the main thread's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/result.h"
#include "platform/geometry.h"

namespace tilora {

using MonitorHandle = uint64_t;
using WindowHandle = uint64_t;

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  // Every operation: any thread (capture workers). Errors carry the layer's own text.

  // The monitor containing the desktop point; none when the point lies on no monitor.
  virtual Result<std::optional<MonitorHandle>> monitor_from_point(PhysicalPoint point) = 0;
  // All monitors, in the system's order.
  virtual Result<std::vector<MonitorHandle>> monitors() = 0;
  virtual Result<bool> is_primary(MonitorHandle monitor) = 0;
  // Desktop position of the monitor's top-left corner, from its current mode.
  virtual Result<PhysicalPoint> monitor_origin(MonitorHandle monitor) = 0;
  // The whole monitor at its physical size; RGBA, alpha 255.
  virtual Result<RgbaImage> grab_monitor(MonitorHandle monitor) = 0;
  // The pointer in physical desktop pixels, read on this layer's own connection: a capture on
  // a busy machine does not wait for the main thread to answer.
  virtual Result<PhysicalPoint> cursor_position() = 0;

  // Visible top-level windows with a non-empty frame, topmost first, without the desktop and
  // this program's own windows.
  virtual Result<std::vector<WindowHandle>> windows() = 0;
  // The visible frame, without invisible borders or client-side shadows.
  virtual Result<PhysicalRect> window_frame(WindowHandle window) = 0;
  virtual Result<std::string> window_title(WindowHandle window) = 0;
  virtual bool is_minimized(WindowHandle window) = 0;
  // Process id owning the window; 0 when unknown.
  virtual uint32_t window_process_id(WindowHandle window) = 0;
  virtual std::optional<WindowHandle> foreground_window() = 0;
  // The window's own pixels, independent of what covers it.
  virtual Result<RgbaImage> window_image(WindowHandle window) = 0;
};

}  // namespace tilora
