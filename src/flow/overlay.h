// The native half of the region selection: the frozen monitor kept in AppState, the event that
// starts the overlay page, and the bodies of the four commands that page calls.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.h"
#include "flow/app_state.h"

namespace tilora {

class App;

inline constexpr const char* kNoSelectionText = "aucune sélection en cours";
inline constexpr const char* kZoneTooSmallText = "zone trop petite";
// The overlay window is part of the program; without it a selection could never end.
inline constexpr const char* kNoOverlayWindowText = "fenêtre inconnue : overlay";

// Freezes the monitor at the desktop point, keeps it as the pending overlay (replacing any
// earlier one) and sends "overlay-start" {"size", "zoom"} to the overlay page. The window is
// shown later, by overlay_ready. Error: the grab's text, the bridge's text, or
// kNoOverlayWindowText when the overlay window does not exist. Capture worker thread.
Status open_overlay(const App& app, int32_t x, int32_t y);

// The frozen frame as a raw body: width and height as little-endian u32, then the RGBA bytes.
// The overlay stays pending. Error: "aucune sélection en cours". Runtime worker thread.
Result<std::vector<uint8_t>> overlay_frame(const App& app);

// Covers the pending overlay's monitor with the overlay window (when known), shows and focuses
// it. Window errors are dropped. Main thread.
void overlay_ready(const App& app);

// Hides the overlay window, takes the pending overlay out and ends the capture. Main thread.
std::optional<PendingOverlay> take_pending_overlay(const App& app);

// Ends the selection, cuts the rectangle (page-supplied, any 64-bit values) from the frame,
// remembers it for the repeat mode and saves the cut on a new thread. Returns before the save.
// Error: "aucune sélection en cours" or "zone trop petite". Main thread.
Status overlay_commit(const App& app, int64_t x, int64_t y, int64_t width, int64_t height);

// Ends the selection and drops the frame. Main thread.
void overlay_cancel(const App& app);

// Saves a committed cut with the mode zone and reports a failure on "capture-error". Body of
// the saver thread.
void zone_saver(const App& app, const RgbaImage& image);

}  // namespace tilora
