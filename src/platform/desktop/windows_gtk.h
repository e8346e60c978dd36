// The four page windows as GTK windows, each holding the web view of its page. The core
// speaks physical pixels; GTK speaks logical ones: the conversion happens here.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/desktop/web_bridge_webkit.h"
#include "platform/main_thread.h"
#include "platform/windows.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo_region cairo_region_t;

namespace tilora {

class GtkWindows final : public Windows {
 public:
  // Any thread; cheap.
  GtkWindows(MainThread& main, WebKitBridge& bridge) : main_(main), bridge_(bridge) {}
  ~GtkWindows() override;

  // Main thread.
  Status create(const WindowDecl& decl) override;

  // Any thread: requests (posted when off the main thread).
  Status show(const std::string& label) override;
  Status show_without_focus(const std::string& label) override;
  Status hide(const std::string& label) override;
  // Any thread but the main thread: polls the X server through it until the window and its
  // frame are unmapped.
  Result<bool> hide_and_wait(const std::string& label) override;
  Result<bool> hide_all_and_wait(const std::vector<std::string>& labels) override;
  Status focus(const std::string& label) override;
  Status unminimize(const std::string& label) override;
  Status set_position(const std::string& label, PhysicalPoint position) override;
  Status set_size(const std::string& label, PhysicalSize size) override;
  Status cover_monitor(const std::string& label, const DisplayMonitor& monitor) override;
  // Main thread.
  void set_default_icon(const RgbaImage& icon) override;

  // Any thread: queries (wait for the main thread).
  bool exists(const std::string& label) override;
  Result<bool> is_visible(const std::string& label) override;
  Result<bool> is_minimized(const std::string& label) override;
  Result<double> scale_factor(const std::string& label) override;

  // Main thread.
  void set_event_handler(EventHandler handler) override;

  // Main thread. The GTK window of a label, or null (tests, the overlay's grab).
  GtkWidget* widget(const std::string& label) const;
  // Main thread. The web view of a label, or null.
  GtkWidget* view(const std::string& label) const;

 private:
  struct Window {
    WindowDecl decl;
    GtkWidget* window = nullptr;
    GtkWidget* view = nullptr;
    // Transparent windows on a screen without a compositor: the X shape cut to the pixels the
    // page paints (null while unshaped), the pending resample, and the resamples after a map.
    cairo_region_t* shape = nullptr;
    unsigned shape_idle = 0;
    unsigned shape_timer = 0;
    int shape_ticks = 0;
    bool sampling = false;
  };

  // Main thread. Runs `op` on the window of `label` now, or posts it when called elsewhere.
  template <class Op>
  Status request(const std::string& label, Op op);
  // Main thread.
  Window* find(const std::string& label);
  static void hide_window(Window& w);
  void fix_size(Window& w, int width, int height);
  void present(Window& w, bool take_focus);
  void dispatch(const std::string& label, WindowEvent& event);
  static int scale_of(const Window& w);
  // Main thread. Without a compositor the alpha of a transparent window is not honoured and
  // its clear pixels show black: the window is then shaped to what its page paints, and
  // unshaped again when a compositor runs.
  void follow_compositor(Window& w);
  void schedule_shape(Window& w);
  void update_shape(Window& w);
  void drop_shape(Window& w);
  // Any thread.
  void note_show_requested(const std::string& label);

  MainThread& main_;
  WebKitBridge& bridge_;
  std::map<std::string, Window> windows_;
  // The labels of windows_, for exists() from any thread without a turn of the main loop: a
  // capture asks about each of our windows before it grabs.
  std::mutex labels_mutex_;
  std::set<std::string> labels_;
  // The windows GTK counts as shown or that a show request is on its way to, kept from the
  // requests and from GTK's show and hide signals, so that a capture's worker knows which of
  // our windows to hide without a turn of a busy main loop.
  std::set<std::string> shown_;
  EventHandler handler_;
  unsigned long composited_handler_ = 0;
};

}  // namespace tilora
