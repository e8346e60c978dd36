// Turning the screen into images for the capture modes: the monitor under a point, all
// monitors stitched together, the active window and the last rectangle again. Everything here
// runs on the capture worker thread, after the program's own windows are hidden.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/image.h"
#include "common/result.h"
#include "platform/screen_capture.h"

namespace tilora {

struct LastZone;

inline constexpr const char* kNoMonitorText = "aucun écran trouvé";
inline constexpr const char* kNoMonitorGrabbedText = "aucun écran n'a pu être capturé";
inline constexpr const char* kNoWindowText = "aucune fenêtre active trouvée";
inline constexpr const char* kZoneOffScreenText = "zone hors de l'écran";

// A whole monitor and where its top-left corner sits on the desktop.
struct MonitorShot {
  RgbaImage image;
  int32_t origin_x = 0;
  int32_t origin_y = 0;
};

// The monitor containing the point, else the first primary monitor, else the first monitor.
// Capture worker thread.
Result<MonitorShot> capture_monitor_at(ScreenCapture& screen, int32_t x, int32_t y);

// One monitor for the stitched image, or none when any of its reads fails. Capture worker thread.
std::optional<MonitorShot> grab_monitor(ScreenCapture& screen, MonitorHandle monitor);

// Every monitor that could be grabbed, drawn at its desktop position on one canvas; black where
// no monitor is, later monitors on top. Capture worker thread.
Result<RgbaImage> capture_all_monitors(ScreenCapture& screen);

// Whether the window mode may pick this window: not minimised, not ours, at least 2 x 2.
// Capture worker thread.
bool window_candidate(ScreenCapture& screen, uint32_t own_pid, WindowHandle window);

// The foreground window, else the first titled candidate, cut from the monitor under its
// centre (or its own image when it is not on that monitor). Capture worker thread.
Result<RgbaImage> capture_active_window(ScreenCapture& screen, uint32_t own_pid);

// The stored rectangle cut again from the monitor it was drawn on. Capture worker thread.
Result<RgbaImage> capture_last_zone(ScreenCapture& screen, const LastZone& zone);

}  // namespace tilora
