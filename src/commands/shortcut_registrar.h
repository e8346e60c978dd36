// The shell's shortcut registration as the settings command reaches it. The shell registers an
// implementation as managed state at setup, so this module does not depend on the shell.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"
#include "flow/app_state.h"

namespace tilora {

class App;

class ShortcutRegistrar {
 public:
  virtual ~ShortcutRegistrar() = default;
  // Registers the shortcut map of the current settings anew, stores the failures in AppState,
  // sends "shortcuts-status" and returns the failures. Any thread; the registrations themselves
  // happen on the main thread while the caller waits, so never call it from the main thread's
  // waiters.
  virtual std::vector<ShortcutError> register_shortcuts(const App& app) = 0;
};

// The JSON form: an array of {"action","keys","reason","detail"} objects, all strings.
// Any thread.
void write_shortcut_errors(json::Writer& out, const std::vector<ShortcutError>& errors);
std::string shortcut_errors_to_json(const std::vector<ShortcutError>& errors);

}  // namespace tilora
