// The names of every event the core sends to the pages, and the one-line sender of the
// payload-less change events.
#pragma once

#include <string_view>

#include "common/result.h"

namespace tilora {

class App;

// Payload null, every window.
inline constexpr const char* kEventCapturesChanged = "captures-changed";
inline constexpr const char* kEventUndeletedChanged = "undeleted-changed";
inline constexpr const char* kEventSettingsChanged = "settings-changed";
// Every window, with a payload.
inline constexpr const char* kEventCaptureAdded = "capture-added";    // the new Capture
inline constexpr const char* kEventToastShow = "toast-show";          // {capture, count, copied}
inline constexpr const char* kEventCaptureError = "capture-error";    // the error text
inline constexpr const char* kEventHelperShow = "helper-show";        // "wheel" or "palette"
inline constexpr const char* kEventShortcutsStatus = "shortcuts-status";  // [ShortcutError]
// One window only.
inline constexpr const char* kEventOpenEditor = "open-editor";      // "main": the capture id
inline constexpr const char* kEventOpenPanel = "open-panel";        // "main": "settings"/"about"
inline constexpr const char* kEventOverlayStart = "overlay-start";  // "overlay": {size, zoom}

// Sends `event` with the payload null to every page of every window. Error: the bridge's text;
// every caller drops it. Any thread.
Status emit_signal(const App& app, std::string_view event);

}  // namespace tilora
