// Where the notification and the helper popup go, in physical pixels. Logical sizes and gaps are
// multiplied by the monitor's scale factor; every value is computed in double precision and
// truncated toward zero at the end (saturating, NaN giving 0).
#pragma once

#include <optional>

#include "platform/geometry.h"

namespace tilora {

struct WindowPlacement {
  PhysicalSize size;
  PhysicalPoint position;
  bool operator==(const WindowPlacement&) const = default;
};

enum class HelperShape { wheel, palette };

// The notification: 360 x 112 logical pixels, 12 logical pixels inside the bottom-right corner
// of the monitor's work area. Any thread.
WindowPlacement toast_placement(const DisplayMonitor& monitor);

// The helper popup under the pointer: "wheel" 240 x 240 centred on it, "palette" 320 x 214 with
// its top 14 logical pixels below it; above the pointer when it would pass the monitor's bottom
// edge; kept inside the monitor's full bounds. Without a monitor: scale 1, no clamping.
// Any thread.
WindowPlacement helper_placement(double cursor_x, double cursor_y, HelperShape shape,
                                 const std::optional<DisplayMonitor>& monitor);

}  // namespace tilora
