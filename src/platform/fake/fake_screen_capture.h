// The capture layer over the scripted FakeScreen: monitors with their pixels, other programs'
// windows. Runs on the calling thread (capture workers), never on the main thread.
#pragma once

#include "platform/fake/fake_call_log.h"
#include "platform/fake/fake_screen.h"
#include "platform/screen_capture.h"

namespace tilora {

// Log texts: "monitor_from_point 10 20", "monitors", "is_primary 1", "monitor_origin 1",
// "grab_monitor 1", "cursor_position", "windows", "window_frame 7", "window_title 7", "is_minimized 7",
// "window_process_id 7", "foreground_window", "window_image 7". Every fallible operation can
// be scripted to fail by its name; an unknown handle fails with "écran inconnu" or
// "fenêtre inconnue".
class FakeScreenCapture final : public ScreenCapture, public FakeService {
 public:
  FakeScreenCapture(MainThread& main, FakeScreen& screen) : FakeService(main), screen_(screen) {}

  Result<std::optional<MonitorHandle>> monitor_from_point(PhysicalPoint point) override;
  Result<std::vector<MonitorHandle>> monitors() override;
  Result<bool> is_primary(MonitorHandle monitor) override;
  Result<PhysicalPoint> monitor_origin(MonitorHandle monitor) override;
  Result<RgbaImage> grab_monitor(MonitorHandle monitor) override;
  Result<PhysicalPoint> cursor_position() override;

  Result<std::vector<WindowHandle>> windows() override;
  Result<PhysicalRect> window_frame(WindowHandle window) override;
  Result<std::string> window_title(WindowHandle window) override;
  bool is_minimized(WindowHandle window) override;
  uint32_t window_process_id(WindowHandle window) override;
  std::optional<WindowHandle> foreground_window() override;
  Result<RgbaImage> window_image(WindowHandle window) override;

 private:
  Result<FakeMonitor> find_monitor(MonitorHandle handle) const;
  Result<FakeCaptureWindow> find_window(WindowHandle handle) const;

  FakeScreen& screen_;
};

}  // namespace tilora
