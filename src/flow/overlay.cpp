#include "flow/overlay.h"

#include <cstring>
#include <limits>
#include <memory>

#include "common/frame_buffers.h"
#include "common/saturate.h"
#include "flow/app.h"
#include "flow/capture_memory.h"
#include "flow/grab_gate.h"
#include "flow/grabbing.h"
#include "flow/image_ops.h"
#include "flow/save_capture.h"

namespace tilora {
namespace {

void put_u32_le(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}

// origin + 1 without wrapping at the top of the i32 range.
int32_t one_inside(int32_t origin) {
  return origin == std::numeric_limits<int32_t>::max() ? origin : origin + 1;
}

}  // namespace

Status open_overlay(const App& app, int32_t x, int32_t y) {
  if (!app.platform().windows().exists("overlay")) return err(kNoOverlayWindowText);

  auto shot = [&] {
    OwnWindowsHidden hidden(app);
    return capture_monitor_at(app.platform().screen_capture(), x, y);
  }();
  if (!shot) return std::move(shot).take_error();

  std::optional<DisplayMonitor> monitor;
  if (auto found = app.platform().display().monitor_at(PhysicalPoint{x, y}); found) {
    monitor = std::move(*found);
  }

  *app.state().pending_overlay.lock() =
      PendingOverlay{std::move(shot->image), std::move(monitor), shot->origin_x, shot->origin_y};

  uint32_t loupe_size = 0;
  uint32_t loupe_zoom = 0;
  {
    auto settings = app.state().settings.lock();
    loupe_size = settings->loupeSize;
    loupe_zoom = settings->loupeZoom;
  }
  const std::string payload =
      "{\"size\":" + std::to_string(loupe_size) + ",\"zoom\":" + std::to_string(loupe_zoom) + "}";
  return app.platform().bridge().emit("overlay-start", payload, std::string("overlay"));
}

Result<std::vector<uint8_t>> overlay_frame(const App& app) {
  auto pending = app.state().pending_overlay.lock();
  if (!pending->has_value()) return err(kNoSelectionText);
  const RgbaImage& frame = (*pending)->frame;
  uint8_t header[8];
  put_u32_le(header, frame.width);
  put_u32_le(header + 4, frame.height);
  // The reply of the last selection, once the page has it, comes back here: a new buffer is
  // cleared by the kernel page by page (33 MB at 4K) only to be overwritten.
  std::vector<uint8_t> body = frame_buffers().take(sizeof header + frame.pixels.size());
  std::memcpy(body.data(), header, sizeof header);
  if (!frame.pixels.empty()) std::memcpy(body.data() + sizeof header, frame.pixels.data(), frame.pixels.size());
  return body;
}

void overlay_ready(const App& app) {
  Windows& windows = app.platform().windows();
  if (!windows.exists("overlay")) return;

  std::optional<DisplayMonitor> monitor;
  {
    auto pending = app.state().pending_overlay.lock();
    if (pending->has_value()) monitor = (*pending)->monitor;
  }
  // Window managers keep ordinary windows off panels; covering the monitor is the one request
  // that places the overlay over the whole monitor, taskbar included.
  if (monitor) (void)windows.cover_monitor("overlay", *monitor);
  (void)windows.show("overlay");
  (void)windows.focus("overlay");
}

std::optional<PendingOverlay> take_pending_overlay(const App& app) {
  Windows& windows = app.platform().windows();
  if (windows.exists("overlay")) (void)windows.hide("overlay");
  std::optional<PendingOverlay> taken;
  {
    auto pending = app.state().pending_overlay.lock();
    taken.swap(*pending);
  }
  end_capture(app);
  return taken;
}

Status overlay_commit(const App& app, int64_t x, int64_t y, int64_t width, int64_t height) {
  std::optional<PendingOverlay> pending = take_pending_overlay(app);
  if (!pending) return err(kNoSelectionText);

  std::optional<RgbaImage> cut = crop_region(pending->frame, x, y, width, height);
  if (!cut) return err(kZoneTooSmallText);
  const LastZone zone{x, y, width, height, one_inside(pending->origin_x), one_inside(pending->origin_y)};
  frame_buffers().keep(std::move(pending->frame.pixels));  // for the next grab
  pending.reset();
  *app.state().last_zone.lock() = zone;

  auto image = std::make_shared<RgbaImage>(std::move(*cut));
  app.environment().start_detached([app, image] { zone_saver(app, *image); });
  return ok_status();
}

void overlay_cancel(const App& app) {
  if (std::optional<PendingOverlay> taken = take_pending_overlay(app)) {
    frame_buffers().keep(std::move(taken->frame.pixels));  // for the next grab
  }
  // The frames of every monitor go back to the system, off the main thread that called us.
  app.environment().start_detached([app] { release_capture_memory(app, true); });
}

void zone_saver(const App& app, const RgbaImage& image) {
  if (Status saved = save_capture(app, image, CaptureMode::zone); !saved) {
    emit_capture_error(app, saved.error());
  }
  release_capture_memory(app, true);
}

}  // namespace tilora
