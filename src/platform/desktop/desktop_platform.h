// The desktop backend in one object: the GTK main loop and its executor, the async runtime,
// managed state, windows, monitors, the web bridge and the plug-in services.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/desktop/display_gdk.h"
#include "platform/desktop/main_thread_glib.h"
#include "platform/desktop/quiet_timer.h"
#include "platform/desktop/web_bridge_webkit.h"
#include "platform/desktop/windows_gtk.h"
#include "platform/platform.h"

typedef struct _GMainLoop GMainLoop;

namespace tilora {

class DesktopPlatform final : public Platform {
 public:
  // The thread that will call run(), before any other use of Xlib in the process: enables
  // Xlib's thread support, which the grab and hotkey connections on other threads rely on.
  // Cheap otherwise: GTK starts in run().
  DesktopPlatform();
  // Main thread, after run() returned.
  ~DesktopPlatform() override;
  DesktopPlatform(const DesktopPlatform&) = delete;
  DesktopPlatform& operator=(const DesktopPlatform&) = delete;

  // Any thread.
  MainThread& main_thread() override { return main_; }
  AsyncRuntime& runtime() override { return *runtime_; }
  ManagedState& state() override { return state_; }
  Windows& windows() override { return windows_; }
  Display& display() override { return display_; }
  WebBridge& bridge() override { return bridge_; }
  GlobalHotkeys& hotkeys() override { return *hotkeys_; }
  Tray& tray() override { return *tray_; }
  SingleInstance& single_instance() override { return *single_instance_; }
  Opener& opener() override { return *opener_; }
  FolderPicker& folder_picker() override { return *folder_picker_; }
  Autostart& autostart() override { return *autostart_; }
  ThemeSetter& theme() override { return *theme_; }
  DesktopNotifier& notifier() override { return *notifier_; }
  ScreenCapture& screen_capture() override { return *screen_capture_; }
  ClipboardWriter& clipboard() override { return *clipboard_; }
  TextRecognizer& text_recognizer() override { return *text_recognizer_; }
  DragOut& drag_out() override { return *drag_out_; }

  // Main thread (the calling thread becomes it). May be called again after it returned,
  // which the backend's own tests use to run one loop per case.
  Result<int> run(std::function<Status()> setup) override;
  // Any thread.
  void quit(int exit_code) override;

  // Main thread. The concrete parts, for the backend's own tests and tools.
  GtkWindows& gtk_windows() { return windows_; }
  WebKitBridge& webkit_bridge() { return bridge_; }
  // Any thread. How long after the last one is kept the frame buffers kept between captures
  // (common/frame_buffers.h) go back to the system: 30 s, like the grab's shared segment.
  void set_frame_buffer_keep(std::chrono::milliseconds keep) { frame_release_.set_quiet(keep); }

 private:
  GlibMainThread main_;
  ManagedState state_;
  WebKitBridge bridge_;
  GtkWindows windows_;
  GdkDisplayMonitors display_;
  std::unique_ptr<GlobalHotkeys> hotkeys_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<SingleInstance> single_instance_;
  std::unique_ptr<Opener> opener_;
  std::unique_ptr<FolderPicker> folder_picker_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<ThemeSetter> theme_;
  std::unique_ptr<DesktopNotifier> notifier_;
  std::unique_ptr<ScreenCapture> screen_capture_;
  std::unique_ptr<ClipboardWriter> clipboard_;
  std::unique_ptr<TextRecognizer> text_recognizer_;
  std::unique_ptr<DragOut> drag_out_;
  // Last member: its workers finish and join first, while everything they reach still exists.
  std::unique_ptr<AsyncRuntime> runtime_;

  QuietTimer frame_release_;

  GMainLoop* loop_ = nullptr;
  std::atomic<int> exit_code_{0};
  bool gtk_started_ = false;
};

}  // namespace tilora
