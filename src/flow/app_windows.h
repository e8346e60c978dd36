// Window operations that several ways in share: the helper popup under the pointer, the
// gallery brought to the front, and the request to open the annotation editor.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "platform/geometry.h"

namespace tilora {

class App;

// Sizes and places the helper popup for the current style under the pointer, tells the page
// the style ("helper-show"), then shows and focuses it. Does nothing while a capture runs or
// when the window is missing; every failure is silent. Main thread.
void show_helper(const App& app);

// Unminimises, shows and focuses the gallery; each failure is dropped. Main thread, or a
// capture thread at the end of a capture.
void show_gallery(const App& app);

// Asks the gallery page ("open-editor", to "main" only) to open its editor on the capture.
// The id is not checked. Error: the bridge's text. Main thread.
Status open_editor(const App& app, std::string capture_id);

// The first monitor found for a point: the one containing it, else the primary one, else none.
// Query errors are dropped. Any thread but one the main thread waits for.
std::optional<DisplayMonitor> monitor_at_or_primary(const App& app, PhysicalPoint point);

}  // namespace tilora
