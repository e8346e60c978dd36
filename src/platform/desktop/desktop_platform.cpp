/*
 * Builds every desktop service around one GLib main-thread executor and runs the GTK main loop on
 * the calling thread. The constructor hands that executor, and for some services the windows, to
 * each part and links frame-buffer use to a quiet timer. run() starts GTK once, opens the
 * executor, runs setup and then the loop until quit() posts its end. The destructor drops the
 * async runtime first, then the frame-buffer hook, then closes the executor.
 */
#include "platform/desktop/desktop_platform.h"

#include <glib.h>
#include <gtk/gtk.h>

#include "common/frame_buffers.h"
#include "platform/desktop/autostart_xdg.h"
#include "platform/desktop/clipboard_gtk.h"
#include "platform/desktop/drag_out_gtk.h"
#include "platform/desktop/folder_picker_gtk.h"
#include "platform/desktop/gtk_start_without_gl.h"
#include "platform/desktop/hotkeys_x11.h"
#include "platform/desktop/opener_gio.h"
#include "platform/desktop/screen_capture_x11.h"
#include "platform/desktop/single_instance_socket.h"
#include "platform/desktop/test_bridge.h"
#include "platform/desktop/text_recognizer_tesseract.h"
#include "platform/desktop/notifier_dbus.h"
#include "platform/desktop/theme_gtk.h"
#include "platform/desktop/tray_sni.h"

// Last: Xlib defines `Status` as a macro, which would clash with ours.
#include <X11/Xlib.h>
#undef Status

namespace tilora {

DesktopPlatform::DesktopPlatform()
    : bridge_(main_),
      windows_(main_, bridge_),
      display_(main_),
      hotkeys_(std::make_unique<X11Hotkeys>(main_)),
      tray_(std::make_unique<StatusNotifierTray>()),
      single_instance_(std::make_unique<SocketSingleInstance>()),
      opener_(std::make_unique<GioOpener>()),
      folder_picker_(std::make_unique<GtkFolderPicker>(main_)),
      autostart_(std::make_unique<XdgAutostart>()),
      theme_(std::make_unique<GtkThemeSetter>(main_)),
      notifier_(std::make_unique<DbusNotifier>()),
      screen_capture_(std::make_unique<X11ScreenCapture>()),
      clipboard_(std::make_unique<GtkClipboardWriter>(main_)),
      text_recognizer_(std::make_unique<TesseractRecognizer>()),
      drag_out_(std::make_unique<GtkDragOut>(windows_)),
      runtime_(std::make_unique<AsyncRuntime>()),
      frame_release_(std::chrono::seconds(30), [] { frame_buffers().drop(); }) {
  // Must precede every other Xlib call of the process, GTK's included.
  XInitThreads();
  // Each keep restarts the 30 s quiet timer; once 30 s pass with no keep, the buffers are dropped.
  frame_buffers().set_keep_hook([this] { frame_release_.poke(); });
}

DesktopPlatform::~DesktopPlatform() {
  runtime_.reset();  // workers may still post to the windows and the bridge
  // The hook captures `this`; it is cleared so a later keep never pokes a destroyed timer.
  frame_buffers().set_keep_hook({});
  main_.close();
}

Result<int> DesktopPlatform::run(std::function<Status()> setup) {
  // GTK is started once per process; a later run() reuses it.
  if (!gtk_started_) {
    if (!start_gtk_without_gl()) {
      return err("impossible d'ouvrir l'affichage X (DISPLAY)");
    }
    gtk_started_ = true;
  }
  main_.open();
  loop_ = g_main_loop_new(nullptr, FALSE);
  // Reset so a second run() without quit() returns 0, not the previous run's code.
  exit_code_.store(0);
  if (setup) {
    Status status = setup();
    if (!status) {
      // A failed setup undoes the open and the loop creation, so run() can be called again.
      main_.close();
      g_main_loop_unref(loop_);
      loop_ = nullptr;
      return std::move(status).take_error();
    }
  }
  start_test_bridge(windows_);
  g_main_loop_run(loop_);
  main_.close();
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  return exit_code_.load();
}

void DesktopPlatform::quit(int exit_code) {
  // Stored before posting, so run() reads it once the loop has stopped.
  exit_code_.store(exit_code);
  // Through the executor: a quit asked during setup, before the loop turns, still ends it.
  main_.post([this] {
    // Null once run() has returned, so a late quit does nothing.
    if (loop_) g_main_loop_quit(loop_);
  });
}

}  // namespace tilora
