// The one place where an action name (a tray entry, a shortcut's action, the value of
// --capture) becomes something the program does.
#pragma once

#include <string_view>

namespace tilora {

class App;

// "screen", "all", "window", "zone", "repeat", "delay" start a capture of that mode; "helper"
// and "gallery" show those windows; "settings" and "about" show the gallery and open that
// panel; "quit" ends the program with exit code 0. Names match whole, byte for byte; any other
// text does nothing. Reports nothing. Main thread; the caller holds no AppState lock.
void run_action(const App& app, std::string_view action);

}  // namespace tilora
