// Every capture starts here, whichever way the user asked for it: the busy guard, the capture
// stamp, and the worker thread that hides the program's windows and runs one of the six modes.
#pragma once

#include <chrono>

#include "store/capture.h"

namespace tilora {

class App;

// The pause that lets hidden windows leave the screen before it is read.
inline constexpr std::chrono::milliseconds kHideSettleTime{200};

// Drops the request silently while a capture is under way; otherwise stamps the start and runs
// capture_worker on a new detached thread. Main thread.
void start_capture(const App& app, CaptureMode mode);

// Hides the helper, the notification and a visible, not minimised gallery, waits 200 ms, then
// runs the mode: a saved capture, an opened selection, or "capture-error" and the end of the
// capture. Each grab runs with the program's own windows off the screen (OwnWindowsHidden).
// Its own capture thread.
void capture_worker(const App& app, CaptureMode mode);

}  // namespace tilora
