// The run-time state shared by the shell, the capture flow and the page commands: current
// settings, shortcut results, the running region selection, the last rectangle, the capture
// stamp, the clipboard handle and whether the gallery was hidden for a capture. Created once at
// setup, registered as managed state, never written to disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/guarded.h"
#include "common/image.h"
#include "flow/environment.h"
#include "flow/grab_gate.h"
#include "platform/geometry.h"
#include "store/settings.h"

namespace tilora {

class App;

// One shortcut of the settings that is not active.
struct ShortcutError {
  std::string action;
  std::string keys;    // the accelerator, trimmed
  std::string reason;  // "invalid" or "taken"
  std::string detail;
  bool operator==(const ShortcutError&) const = default;
};

// A region selection under way: the frozen monitor the page draws on.
struct PendingOverlay {
  RgbaImage frame;                        // the whole monitor, alpha 255, (0, 0) = its corner
  std::optional<DisplayMonitor> monitor;  // the framework's monitor at the point, if known
  int32_t origin_x = 0;                   // desktop position of the captured monitor
  int32_t origin_y = 0;
};

// The last committed rectangle, in frame pixels exactly as the page sent it, and a point one
// pixel inside the corner of the monitor it was drawn on.
struct LastZone {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
  int32_t point_x = 0;
  int32_t point_y = 0;
  bool operator==(const LastZone&) const = default;
};

// Stands for the right to use the clipboard writer; it carries no data.
struct ClipboardHandle {};

// Each field has its own lock and no code of the flow holds two at once. Every member: any
// thread.
struct AppState {
  explicit AppState(Settings initial) : settings(std::move(initial)) {}

  Guarded<Settings> settings;
  Guarded<std::vector<ShortcutError>> shortcut_errors;
  Guarded<std::map<uint32_t, std::string>> hotkey_actions;
  Guarded<std::optional<PendingOverlay>> pending_overlay;
  Guarded<std::optional<LastZone>> last_zone;
  Guarded<std::optional<FlowEnvironment::Instant>> capture_started;
  // Held for a whole clipboard write, so the program's writes never interleave.
  Guarded<std::optional<ClipboardHandle>> clipboard;
  // Read and written only by atomic swaps.
  std::atomic<bool> main_was_visible{false};
  // Whether a grab reads the screen; the notification waits for its end. Locks of its own.
  GrabGate grab_gate;
};

// How long a capture that never ended keeps blocking new ones, when no selection is on screen.
inline constexpr std::chrono::seconds kCaptureBusyLimit{45};

// True while a capture is under way: a stamp is set and the overlay window is visible, or fewer
// than 45 whole seconds have passed since the stamp. Main thread (it asks a window's visibility).
bool capture_busy(const App& app);

// The pointer in physical desktop pixels, (0, 0) when it cannot be read. Any thread but one the
// main thread waits for.
std::pair<double, double> cursor_position_or_origin(const App& app);

// The same pointer read on the screen-capture layer's own connection, (0, 0) when it cannot
// be read: a capture on a busy machine does not queue behind the main loop for it. Capture
// threads (the layer's lock may be held for a whole grab).
std::pair<double, double> grab_cursor_or_origin(const App& app);

// A floating point pair as a desktop point: truncated toward zero, saturating, NaN giving 0.
// Any thread.
PhysicalPoint to_physical_point(double x, double y);

}  // namespace tilora
