// Monitors and cursor from the scripted FakeScreen. Queries from other threads wait for the
// main thread, as with the desktop backend.
#pragma once

#include "platform/display.h"
#include "platform/fake/fake_call_log.h"
#include "platform/fake/fake_screen.h"

namespace tilora {

// Scripted failures: "monitors", "primary_monitor", "monitor_at", "cursor_position".
class FakeDisplay final : public Display, public FakeService {
 public:
  FakeDisplay(MainThread& main, FakeScreen& screen) : FakeService(main), screen_(screen) {}

  Result<std::vector<DisplayMonitor>> monitors() override;
  Result<std::optional<DisplayMonitor>> primary_monitor() override;
  Result<std::optional<DisplayMonitor>> monitor_at(PhysicalPoint point) override;
  Result<PhysicalPoint> cursor_position() override;

 private:
  FakeScreen& screen_;
};

}  // namespace tilora
