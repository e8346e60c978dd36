// Everything the core needs of the desktop, behind one object. The desktop backend
// (GTK/WebKitGTK/X11) and the in-memory fake both implement it.
#pragma once

#include <functional>

#include "common/result.h"
#include "platform/async_runtime.h"
#include "platform/clipboard.h"
#include "platform/display.h"
#include "platform/drag_out.h"
#include "platform/main_thread.h"
#include "platform/managed_state.h"
#include "platform/screen_capture.h"
#include "platform/services.h"
#include "platform/text_recognizer.h"
#include "platform/web_bridge.h"
#include "platform/windows.h"

namespace tilora {

class Platform {
 public:
  virtual ~Platform() = default;

  // Any thread.
  virtual MainThread& main_thread() = 0;
  virtual AsyncRuntime& runtime() = 0;
  virtual ManagedState& state() = 0;
  virtual Windows& windows() = 0;
  virtual Display& display() = 0;
  virtual WebBridge& bridge() = 0;
  virtual GlobalHotkeys& hotkeys() = 0;
  virtual Tray& tray() = 0;
  virtual SingleInstance& single_instance() = 0;
  virtual Opener& opener() = 0;
  virtual FolderPicker& folder_picker() = 0;
  virtual Autostart& autostart() = 0;
  virtual ThemeSetter& theme() = 0;
  virtual DesktopNotifier& notifier() = 0;
  virtual ScreenCapture& screen_capture() = 0;
  virtual ClipboardWriter& clipboard() = 0;
  virtual TextRecognizer& text_recognizer() = 0;
  virtual DragOut& drag_out() = 0;

  // Main thread (the calling thread becomes it). Runs `setup` once on the main thread before
  // any other event is delivered, then the event loop until quit(). A failed setup ends the
  // loop at once and its error is returned; otherwise the code given to quit().
  virtual Result<int> run(std::function<Status()> setup) = 0;
  // Any thread. Ends the event loop with `exit_code`.
  virtual void quit(int exit_code) = 0;
};

}  // namespace tilora
