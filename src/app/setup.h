// The start-up step: run once on the main thread when the event loop is ready, before any
// tray, shortcut, window or page event is delivered.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "manifest/context.h"

namespace tilora {

class App;

// A move of the captures that was stopped finished or undone, then settings, theme, library,
// shared state, the four windows (hidden), the tray, the shortcuts,
// the process's own command line (`args`, program path first), then the watcher thread.
// Error: the library's or the window framework's text; the later steps do not run. Main thread.
Status setup(const App& app, const Context& context, const std::vector<std::string>& args);

}  // namespace tilora
