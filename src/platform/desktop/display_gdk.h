// Monitors and the pointer of the X display GTK runs on, in physical pixels.
#pragma once

#include "platform/display.h"
#include "platform/main_thread.h"

namespace tilora {

class GdkDisplayMonitors final : public Display {
 public:
  // Any thread; cheap. Every query runs on the main thread.
  explicit GdkDisplayMonitors(MainThread& main) : main_(main) {}

  // Any thread: queries that wait for the main thread when called elsewhere.
  Result<std::vector<DisplayMonitor>> monitors() override;
  Result<std::optional<DisplayMonitor>> primary_monitor() override;
  Result<std::optional<DisplayMonitor>> monitor_at(PhysicalPoint point) override;
  Result<PhysicalPoint> cursor_position() override;

  // Main thread. The same queries, for callers already there (windows).
  static Result<std::vector<DisplayMonitor>> list_on_main();
  // Main thread. The index of GDK's monitor of exactly this physical area, or -1 when GDK
  // lists none (a RandR monitor without an output of its own).
  static int gdk_index_of(const DisplayMonitor& monitor);

 private:
  MainThread& main_;
};

// True when the physical point lies on the monitor's rectangle. Any thread.
bool monitor_contains(const DisplayMonitor& monitor, PhysicalPoint point);

}  // namespace tilora
