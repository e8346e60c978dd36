/*
 * Computes window sizes and positions from the fixed logical sizes, the monitor's scale factor and
 * its bounds, all in double precision, converting to integers only at the end.
 */
#include "flow/placement.h"

#include <algorithm>

#include "common/saturate.h"

namespace tilora {
namespace {

constexpr double kToastWidth = 360;
constexpr double kToastHeight = 112;
constexpr double kToastMargin = 12;
constexpr double kHelperGap = 14;

PhysicalSize size_of(double width, double height) {
  // Negative sizes become 0 before the conversion.
  return {saturate_cast<uint32_t>(std::max(width, 0.0)), saturate_cast<uint32_t>(std::max(height, 0.0))};
}

}  // namespace

WindowPlacement toast_placement(const DisplayMonitor& monitor) {
  const double s = monitor.scale_factor;
  const PhysicalRect& area = monitor.work_area;
  // Example: a work area from x = 0, 1920 wide, at scale 1.5 gives 1920 - 540 - 18 = 1362.
  const double x = static_cast<double>(area.x) + static_cast<double>(area.width) - kToastWidth * s -
                   kToastMargin * s;
  const double y = static_cast<double>(area.y) + static_cast<double>(area.height) - kToastHeight * s -
                   kToastMargin * s;
  return {size_of(kToastWidth * s, kToastHeight * s),
          {saturate_cast<int32_t>(x), saturate_cast<int32_t>(y)}};
}

WindowPlacement helper_placement(double cursor_x, double cursor_y, HelperShape shape,
                                 const std::optional<DisplayMonitor>& monitor) {
  const bool wheel = shape == HelperShape::wheel;
  const double base_width = wheel ? 240 : 320;
  const double base_height = wheel ? 240 : 214;

  double w = base_width;
  double h = base_height;
  double x = 0;
  double y = 0;
  if (monitor) {
    const double s = monitor->scale_factor;
    w = base_width * s;
    h = base_height * s;
    const double gap = kHelperGap * s;
    x = cursor_x - w / 2;
    y = wheel ? cursor_y - h / 2 : cursor_y + gap;
    const double mx = monitor->position.x;
    const double my = monitor->position.y;
    const double mw = monitor->size.width;
    const double mh = monitor->size.height;
    // Flips the popup above the pointer when it would pass the monitor's bottom edge.
    if (my + mh < y + h) y = cursor_y - h - gap;
    // The max keeps the upper bound no lower than the lower one, so clamp stays valid and a popup
    // larger than the monitor is pinned to its top-left edge.
    x = std::clamp(x, mx, std::max(mx + mw - w, mx));
    y = std::clamp(y, my, std::max(my + mh - h, my));
  } else {
    // Without a monitor the sizes and the gap stay unscaled.
    x = cursor_x - w / 2;
    y = wheel ? cursor_y - h / 2 : cursor_y + kHelperGap;
  }
  return {size_of(w, h), {saturate_cast<int32_t>(x), saturate_cast<int32_t>(y)}};
}

}  // namespace tilora
