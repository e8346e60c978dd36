/*
 * Sends a named event with the JSON payload null through the platform's bridge.
 */
#include "commands/events.h"

#include <string>

#include "flow/app.h"

namespace tilora {

Status emit_signal(const App& app, std::string_view event) {
  return app.platform().bridge().emit(std::string(event), "null");
}

}  // namespace tilora
