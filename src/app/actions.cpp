#include "app/actions.h"

#include <string>

#include "commands/events.h"
#include "flow/app.h"
#include "flow/app_windows.h"
#include "flow/capture_worker.h"
#include "store/capture.h"

namespace tilora {

void run_action(const App& app, std::string_view action) {
  if (Result<CaptureMode> mode = capture_mode_from_name(action); mode.ok()) {
    start_capture(app, *mode);
  } else if (action == "helper") {
    show_helper(app);
  } else if (action == "gallery") {
    show_gallery(app);
  } else if (action == "settings" || action == "about") {
    show_gallery(app);
    // The payload is the action name as a JSON string; only the gallery listens for it.
    (void)app.platform().bridge().emit(kEventOpenPanel, "\"" + std::string(action) + "\"", "main");
  } else if (action == "quit") {
    app.platform().quit(0);
  }
}

}  // namespace tilora
