#include "flow/capture_worker.h"

#include <unistd.h>

#include "common/frame_buffers.h"
#include "flow/app.h"
#include "flow/app_state.h"
#include "flow/capture_memory.h"
#include "flow/grab_gate.h"
#include "flow/grabbing.h"
#include "flow/overlay.h"
#include "flow/save_capture.h"

namespace tilora {
namespace {

void hide_own_windows(const App& app) {
  Windows& windows = app.platform().windows();
  for (const char* label : {"helper", "toast"}) {
    if (windows.exists(label)) (void)windows.hide(label);
  }
  if (!windows.exists("main")) return;
  auto visible = windows.is_visible("main");
  if (!visible || !*visible) return;
  auto minimized = windows.is_minimized("main");
  if (minimized && *minimized) return;  // a minimised gallery is left alone, and not restored
  app.state().main_was_visible.exchange(true);
  (void)windows.hide("main");
}

PhysicalPoint cursor_point(const App& app) {
  const auto [x, y] = grab_cursor_or_origin(app);
  return to_physical_point(x, y);
}

// Runs the mode to its end: saved (the save ended the capture), selection opened (the page
// ends it), or an error text for the caller to report.
Status run_mode(const App& app, CaptureMode mode, PhysicalPoint point) {
  ScreenCapture& screen = app.platform().screen_capture();
  auto save = [&](Result<RgbaImage> image, CaptureMode saved_as) -> Status {
    if (!image) return std::move(image).take_error();
    return save_capture(app, *image, saved_as);
  };

  switch (mode) {
    case CaptureMode::screen: {
      auto shot = [&] {
        OwnWindowsHidden hidden(app);
        return capture_monitor_at(screen, point.x, point.y);
      }();
      if (!shot) return std::move(shot).take_error();
      Status saved = save_capture(app, shot->image, CaptureMode::screen);
      frame_buffers().keep(std::move(shot->image.pixels));  // for the next grab
      return saved;
    }
    case CaptureMode::all: {
      auto image = [&] {
        OwnWindowsHidden hidden(app);
        return capture_all_monitors(screen);
      }();
      return save(std::move(image), CaptureMode::all);
    }
    case CaptureMode::window: {
      auto image = [&] {
        OwnWindowsHidden hidden(app);
        return capture_active_window(screen, static_cast<uint32_t>(::getpid()));
      }();
      return save(std::move(image), CaptureMode::window);
    }
    case CaptureMode::zone:
      return open_overlay(app, point.x, point.y);
    case CaptureMode::repeat: {
      std::optional<LastZone> zone = *app.state().last_zone.lock();
      if (!zone) return open_overlay(app, point.x, point.y);
      auto image = [&] {
        OwnWindowsHidden hidden(app);
        return capture_last_zone(screen, *zone);
      }();
      return save(std::move(image), CaptureMode::repeat);
    }
    case CaptureMode::delay: {
      const uint64_t seconds = app.state().settings.lock()->delaySeconds;
      app.environment().sleep_for(countdown_duration(seconds));
      const PhysicalPoint later = cursor_point(app);
      return open_overlay(app, later.x, later.y);
    }
  }
  return ok_status();
}

}  // namespace

void start_capture(const App& app, CaptureMode mode) {
  if (capture_busy(app)) return;
  *app.state().capture_started.lock() = app.environment().monotonic_now();
  app.environment().start_detached([app, mode] { capture_worker(app, mode); });
}

void capture_worker(const App& app, CaptureMode mode) {
  hide_own_windows(app);
  app.environment().sleep_for(kHideSettleTime);
  if (Status outcome = run_mode(app, mode, cursor_point(app)); !outcome) {
    emit_capture_error(app, outcome.error());
    end_capture(app);
  }
  // The frame, its PNG and the encoder's bands are freed by now, into this thread's pool. A
  // selection still open ends the capture later, through its own save or cancel.
  release_capture_memory(app, !app.state().capture_started.lock()->has_value());
}

}  // namespace tilora
