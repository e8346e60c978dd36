/*
 * Queries the flow repeats: whether a capture is under way, the pointer from either of two
 * connections, and a floating point pair as a desktop point.
 */
#include "flow/app_state.h"

#include "common/saturate.h"
#include "flow/app.h"

namespace tilora {

bool capture_busy(const App& app) {
  // Copied out so the stamp's lock is released before any window is queried.
  std::optional<FlowEnvironment::Instant> started = *app.state().capture_started.lock();
  if (!started) return false;

  Windows& windows = app.platform().windows();
  if (windows.exists("overlay")) {
    auto visible = windows.is_visible("overlay");
    if (visible && *visible) return true;
  }
  // Cut to whole seconds: 44.9 s gives 44, still busy; 45.0 s gives 45, not busy.
  const auto elapsed = app.environment().monotonic_now() - *started;
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed) < kCaptureBusyLimit;
}

std::pair<double, double> cursor_position_or_origin(const App& app) {
  auto cursor = app.platform().display().cursor_position();
  if (!cursor) return {0.0, 0.0};
  return {static_cast<double>(cursor->x), static_cast<double>(cursor->y)};
}

std::pair<double, double> grab_cursor_or_origin(const App& app) {
  auto cursor = app.platform().screen_capture().cursor_position();
  if (!cursor) return {0.0, 0.0};
  return {static_cast<double>(cursor->x), static_cast<double>(cursor->y)};
}

PhysicalPoint to_physical_point(double x, double y) {
  return {saturate_cast<int32_t>(x), saturate_cast<int32_t>(y)};
}

}  // namespace tilora
