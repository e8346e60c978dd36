// The tray icon with its 14-entry menu, and the two handlers that turn tray clicks into actions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/result.h"
#include "platform/services.h"

namespace tilora {

class App;

inline constexpr const char* kTrayTooltip = "Tilora";

// The menu, top to bottom; each entry's id is the action it runs, separators have none.
// Any thread.
std::vector<TrayMenuItem> tray_menu_items();

// Shows the tray icon (with `icon` as its image when given), its menu and both handlers.
// Error: the tray service's. Main thread.
Status build_tray(const App& app, const std::optional<RgbaImage>& icon);

// Runs the chosen entry's action. Main thread.
void tray_menu_handler(const App& app, const std::string& id);

// A released left click shows the gallery; every other event does nothing. Main thread.
void tray_icon_handler(const App& app, const TrayIconEvent& event);

}  // namespace tilora
