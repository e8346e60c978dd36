/*
 * Tests the pure placement functions in physical pixels. toast_placement puts the toast in the
 * bottom-right corner of the monitor's work area. helper_placement puts a popup near the pointer
 * and inside the monitor, both scaled by the monitor's scale factor.
 */
#include "flow/placement.h"

#include <gtest/gtest.h>

namespace tilora {
namespace {

DisplayMonitor monitor(int32_t x, int32_t y, uint32_t w, uint32_t h, double scale,
                       PhysicalRect work = {}) {
  DisplayMonitor m;
  m.position = {x, y};
  m.size = {w, h};
  // A work area with zero width stands for the whole monitor.
  m.work_area = work.width ? work : PhysicalRect{x, y, w, h};
  m.scale_factor = scale;
  return m;
}

TEST(ToastPlacement, BottomRightOfTheWorkArea) {
  struct Case {
    const char* name;
    DisplayMonitor monitor;
    WindowPlacement expected;
  } cases[] = {
      {"scale 1, taskbar at the bottom", monitor(0, 0, 1920, 1080, 1.0, {0, 0, 1920, 1040}),
       {{360, 112}, {1548, 916}}},
      {"scale 1.5", monitor(0, 0, 2880, 1620, 1.5), {{540, 168}, {2322, 1434}}},
      {"scale 1.5, monitor on the left", monitor(-2880, 0, 2880, 1620, 1.5),
       {{540, 168}, {-558, 1434}}},
      {"scale 1.25 truncates", monitor(0, 0, 1920, 1080, 1.25), {{450, 140}, {1455, 925}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toast_placement(c.monitor), c.expected);
  }
}

TEST(HelperPlacement, FollowsThePointerInsideTheMonitor) {
  const auto screen = [](double scale) { return monitor(0, 0, 1920, 1080, scale); };
  struct Case {
    const char* name;
    double cx, cy;
    HelperShape shape;
    std::optional<DisplayMonitor> monitor;
    WindowPlacement expected;
  } cases[] = {
      {"palette clamped left", 100, 100, HelperShape::palette, screen(1.0), {{320, 214}, {0, 114}}},
      {"palette goes above", 500, 1000, HelperShape::palette, screen(1.0), {{320, 214}, {340, 772}}},
      {"wheel at scale 1.5 goes above", 960, 1070, HelperShape::wheel, screen(1.5),
       {{360, 360}, {780, 689}}},
      {"palette at scale 1.5", 960, 300, HelperShape::palette, screen(1.5), {{480, 321}, {720, 321}}},
      {"palette at scale 1.25", 1900, 500, HelperShape::palette, screen(1.25),
       {{400, 267}, {1520, 517}}},
      {"wheel clamped to the corner", 50, 20, HelperShape::wheel, screen(1.0), {{240, 240}, {0, 0}}},
      {"monitor on the left", -100, 300, HelperShape::palette, monitor(-1920, 0, 1920, 1080, 1.0),
       {{320, 214}, {-320, 314}}},
      {"no monitor", 500, 500, HelperShape::wheel, std::nullopt, {{240, 240}, {380, 380}}},
      {"no monitor, palette", 500, 500, HelperShape::palette, std::nullopt, {{320, 214}, {340, 514}}},
      {"popup larger than the monitor sticks to its corner", 100, 100, HelperShape::palette,
       monitor(0, 0, 200, 100, 1.0), {{320, 214}, {0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a monitor, scale 1 applies and nothing is clamped: the palette at 500 lands at 500 -
    // 160 = 340, 514.
    EXPECT_EQ(helper_placement(c.cx, c.cy, c.shape, c.monitor), c.expected);
  }
}

}  // namespace
}  // namespace tilora
