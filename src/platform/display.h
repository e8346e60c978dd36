// Monitors and the pointer, as the window framework knows them.
#pragma once

#include <optional>
#include <vector>

#include "common/result.h"
#include "platform/geometry.h"

namespace tilora {

class Display {
 public:
  virtual ~Display() = default;

  // Any thread: queries that wait for the main thread when called elsewhere.
  virtual Result<std::vector<DisplayMonitor>> monitors() = 0;  // in the system's order
  virtual Result<std::optional<DisplayMonitor>> primary_monitor() = 0;
  // The monitor containing the point; none when the point lies on no monitor (never the nearest).
  virtual Result<std::optional<DisplayMonitor>> monitor_at(PhysicalPoint point) = 0;
  virtual Result<PhysicalPoint> cursor_position() = 0;
};

}  // namespace tilora
