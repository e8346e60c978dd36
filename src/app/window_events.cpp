/*
 * Acts on each window event according to its label: a loss of focus hides only the helper, and
 * every close request is kept open and turned into either a hide or, for the overlay, a cancelled
 * selection.
 */
#include "app/window_events.h"

#include "flow/app.h"
#include "flow/overlay.h"

namespace tilora {

void window_event_handler(const App& app, const std::string& label, WindowEvent& event) {
  Windows& windows = app.platform().windows();
  switch (event.kind) {
    case WindowEventKind::FocusLost:
      if (label == "helper") (void)windows.hide(label);
      break;
    case WindowEventKind::CloseRequested:
      event.prevent_close = true;
      if (label == "overlay") {
        overlay_cancel(app);
      } else {
        (void)windows.hide(label);
      }
      break;
    case WindowEventKind::FocusGained:
      break;
  }
}

}  // namespace tilora
