// Screen geometry as the core sees it: always physical pixels. Backends convert from their
// own logical units at the boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tilora {

struct PhysicalPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PhysicalPoint&) const = default;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalRect {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalRect&) const = default;
};

// The window framework's description of one monitor.
struct DisplayMonitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPoint position;
  PhysicalRect work_area;
  double scale_factor = 1.0;
  bool operator==(const DisplayMonitor&) const = default;
};

}  // namespace tilora
