// Screen and window pixels on X11, read through a display connection of its own so that capture
// workers never touch the main thread's GDK connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop/quiet_timer.h"
#include "platform/screen_capture.h"

namespace tilora {

class X11ScreenCapture : public ScreenCapture {
 public:
  // Any thread. Cheap: the connection is opened on first use.
  X11ScreenCapture();
  // Main thread, when a grab has run under the GLib main loop (its timer is removed there).
  ~X11ScreenCapture() override;
  X11ScreenCapture(const X11ScreenCapture&) = delete;
  X11ScreenCapture& operator=(const X11ScreenCapture&) = delete;

  // Any thread. A top-level window of this program, left out of windows() even when the
  // window manager does not publish our process id on it.
  void add_own_window(uint64_t xid);

  // Any thread. Off: monitors are read with plain XGetImage even when MIT-SHM is there
  // (benchmarks compare both paths; remote displays take the slow path on their own).
  void set_shared_memory_enabled(bool enabled);

  // Any thread. The shared segment a grab reads the screen through (33 MB at 3840 × 2160) is
  // kept for the next grab, so a burst of captures makes it once, and handed back to the
  // system this long after the last grab, by a timer of the GLib main loop.
  void set_segment_keep(std::chrono::milliseconds keep);
  // Any thread. Whether a shared segment is held now.
  bool holds_shared_segment();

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
  struct Connection;  // the Xlib state; defined where Xlib is included

  // Caller holds mutex_. Opens the connection on first use.
  Result<Connection*> connection();
  // Caller holds mutex_. Notes a grab through the shared segment and sets the timer that
  // hands it back.
  void keep_segment_after_grab();
  // Main thread: the timer's action.
  void release_idle_segment();

  std::mutex mutex_;  // every Xlib call on our connection happens under it
  std::unique_ptr<Connection> conn_;
  std::set<uint64_t> own_windows_;
  bool shared_memory_enabled_ = true;
  QuietTimer segment_release_{std::chrono::seconds(30), [this] { release_idle_segment(); }};
};

}  // namespace tilora
