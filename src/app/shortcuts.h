// The user's global shortcuts: registration of the settings' map with the hotkey service, the
// table from hotkey to action, the report of the shortcuts that failed, and the presses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/shortcut_registrar.h"
#include "flow/app_state.h"
#include "platform/services.h"

namespace tilora {

class App;

// Releases every hotkey, then registers the shortcut map of the current settings in ascending
// order of action names. Empty accelerators are skipped; one that does not parse is reported
// "invalid", one the service refuses "taken". Stores the new hotkey-to-action table and error
// list in AppState, writes one "[tilora] raccourci non activé : …" line per error to standard
// error and sends "shortcuts-status". Any thread except one the main thread waits for: each
// registration is carried out on the main thread.
std::vector<ShortcutError> register_shortcuts(const App& app);

// Runs the action bound to a pressed hotkey; releases and unknown identifiers do nothing.
// Main thread.
void shortcut_handler(const App& app, uint32_t hotkey_id, HotkeyState state);

// The standard-error line of one failed shortcut, line break included. Any thread.
std::string shortcut_error_line(const ShortcutError& error);

// What save_settings reaches through the managed state to register the new map.
class ShellShortcutRegistrar final : public ShortcutRegistrar {
 public:
  std::vector<ShortcutError> register_shortcuts(const App& app) override {
    return tilora::register_shortcuts(app);
  }
};

}  // namespace tilora
