/*
 * Answers display queries from the scripted FakeScreen. Each method captures the caller's thread
 * id, then inside on_main logs the query with record_status. A scripted failure returns there,
 * before the screen is read. Otherwise the method works on a fresh copy of the screen's monitors
 * or cursor, so a later set_monitors does not change an answer already being built.
 */
#include "platform/fake/fake_display.h"

namespace tilora {

Result<std::vector<DisplayMonitor>> FakeDisplay::monitors() {
  using Answer = std::vector<DisplayMonitor>;
  auto caller = std::this_thread::get_id();
  return on_main<Answer>([this, caller]() -> Result<Answer> {
    TILORA_TRY(record_status("monitors", {}, caller));
    std::vector<DisplayMonitor> out;
    for (const auto& monitor : screen_.monitors()) out.push_back(monitor.info);
    return out;
  });
}

Result<std::optional<DisplayMonitor>> FakeDisplay::primary_monitor() {
  using Answer = std::optional<DisplayMonitor>;
  auto caller = std::this_thread::get_id();
  return on_main<Answer>([this, caller]() -> Result<Answer> {
    TILORA_TRY(record_status("primary_monitor", {}, caller));
    for (const auto& monitor : screen_.monitors()) {
      // The first monitor flagged primary in list order wins; a list with none flagged gives an
      // empty answer, not an error.
      if (monitor.primary) return Answer(monitor.info);
    }
    return Answer();
  });
}

Result<std::optional<DisplayMonitor>> FakeDisplay::monitor_at(PhysicalPoint point) {
  using Answer = std::optional<DisplayMonitor>;
  auto caller = std::this_thread::get_id();
  return on_main<Answer>([this, caller, point]() -> Result<Answer> {
    TILORA_TRY(record_status("monitor_at", {std::to_string(point.x), std::to_string(point.y)},
                             caller));
    auto monitors = screen_.monitors();
    for (const auto& monitor : monitors) {
      const auto& info = monitor.info;
      // The full monitor size is tested, not the work area, and right and bottom edges are
      // excluded: with a 1920-wide monitor at x 0, a point at x 1920 matches nothing. Overlapping
      // monitors resolve to the first in list order.
      if (rect_contains({info.position.x, info.position.y, info.size.width, info.size.height},
                        point)) {
        return Answer(info);
      }
    }
    return Answer();
  });
}

Result<PhysicalPoint> FakeDisplay::cursor_position() {
  auto caller = std::this_thread::get_id();
  return on_main<PhysicalPoint>([this, caller]() -> Result<PhysicalPoint> {
    TILORA_TRY(record_status("cursor_position", {}, caller));
    return screen_.cursor();
  });
}

}  // namespace tilora
