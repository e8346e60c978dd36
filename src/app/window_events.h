// What the program does with its windows' own events. None of the four windows is ever
// destroyed while the program runs: the zone selection, the helper and the notification would
// otherwise stop working until the next start.
#pragma once

#include <string>

#include "platform/windows.h"

namespace tilora {

class App;

// "helper" hides when it loses the focus. A close request of "main", "helper" or "toast"
// becomes a hide; one of "overlay" cancels the running selection (which hides it). Every
// close request is prevented. Main thread.
void window_event_handler(const App& app, const std::string& label, WindowEvent& event);

}  // namespace tilora
