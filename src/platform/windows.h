// Windows that host the four pages, addressed by label ("main", "helper", "overlay", "toast").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/result.h"
#include "platform/geometry.h"

namespace tilora {

// One declared window, as the application manifest lists it. Sizes are logical pixels.
struct WindowDecl {
  std::string label;
  std::string page;  // path of its page on the app origin, e.g. "index.html"
  std::string title;
  double width = 800;
  double height = 600;
  double min_width = 0;   // 0: no minimum
  double min_height = 0;
  bool decorations = true;
  bool resizable = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus = true;        // take the focus when shown
  bool focusable = true;
  bool shadow = true;
  bool center = false;
  bool visible = false;
  bool create = false;      // created by the framework at start-up (ours all say false)
};

enum class WindowEventKind { FocusGained, FocusLost, CloseRequested };

struct WindowEvent {
  WindowEventKind kind;
  // For CloseRequested only: set by the handler to keep the window.
  bool prevent_close = false;
};

class Windows {
 public:
  virtual ~Windows() = default;

  // Main thread. Creates the window and its web view loading the page from the app origin.
  virtual Status create(const WindowDecl& decl) = 0;

  // Any thread: requests. Off the main thread they are posted and their outcome is not known;
  // on the main thread a missing label gives an error. Positions and sizes are physical pixels.
  virtual Status show(const std::string& label) = 0;
  virtual Status show_without_focus(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Status focus(const std::string& label) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Status set_position(const std::string& label, PhysicalPoint position) = 0;
  virtual Status set_size(const std::string& label, PhysicalSize size) = 0;
  // Any thread but the main thread, which it waits for. Hides the window, then returns once the
  // display no longer shows it (or after half a second): true when it was on screen.
  virtual Result<bool> hide_and_wait(const std::string& label) = 0;
  // The same for each of `labels` that exists, all at once: true when any was on screen. The
  // backend's version takes one turn of the main loop for all of them when none is on screen
  // (a capture's path meets a busy main loop once, not once a window).
  virtual Result<bool> hide_all_and_wait(const std::vector<std::string>& labels) {
    bool any = false;
    for (const std::string& label : labels) {
      if (!exists(label)) continue;
      auto hidden = hide_and_wait(label);
      if (!hidden) return hidden;
      any = any || *hidden;
    }
    return any;
  }
  // Makes the window cover `monitor` entirely, panels included, above everything else.
  virtual Status cover_monitor(const std::string& label, const DisplayMonitor& monitor) = 0;
  // Main thread. The icon of every window.
  virtual void set_default_icon(const RgbaImage& icon) = 0;

  // Any thread, never waiting for the main thread.
  virtual bool exists(const std::string& label) = 0;
  // Any thread, never waiting for the main thread: whether the window is shown, counting a
  // show request from the moment it is made (a hide counts once the main thread has run it).
  virtual Result<bool> is_visible(const std::string& label) = 0;
  // Any thread: queries. Off the main thread they wait for the main thread.
  virtual Result<bool> is_minimized(const std::string& label) = 0;
  virtual Result<double> scale_factor(const std::string& label) = 0;

  // Main thread. The one handler of window events; it runs on the main thread.
  using EventHandler = std::function<void(const std::string& label, WindowEvent& event)>;
  virtual void set_event_handler(EventHandler handler) = 0;
};

}  // namespace tilora
