#include "flow/save_capture.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <optional>

#include "common/json.h"
#include "flow/app.h"
#include "flow/app_state.h"
#include "flow/app_windows.h"
#include "flow/clipboard_copy.h"
#include "flow/placement.h"
#include "store/dirs.h"
#include "store/new_capture_file.h"
#include "store/png_writer.h"
#include "store/store.h"
#include "store/thumbnail.h"

namespace tilora {
namespace {

bool id_in_library(Store& store, const std::string& id) {
  auto captures = store.captures().lock();
  for (const Capture& capture : *captures) {
    if (capture.id == id) return true;
  }
  return false;
}

// Places the notification, fills it ("toast-show") and shows it.
void place_and_show(const App& app, const HeldNotification& notification) {
  const uint64_t count = app.store().count();
  Windows& windows = app.platform().windows();

  const auto [cx, cy] = cursor_position_or_origin(app);
  if (auto monitor = monitor_at_or_primary(app, to_physical_point(cx, cy))) {
    const WindowPlacement place = toast_placement(*monitor);
    (void)windows.set_size("toast", place.size);
    (void)windows.set_position("toast", place.position);
  }

  std::string payload = "{\"capture\":" + notification.capture_json + ",\"count\":" +
                        std::to_string(count) + ",\"copied\":" +
                        (notification.copied ? "true" : "false") + "}";
  (void)app.platform().bridge().emit("toast-show", payload);
  (void)windows.show_without_focus("toast");
}

// The text the user reads for a failed capture, as the gallery shows it.
std::string capture_failed_text(const std::string& message) { return "Capture impossible : " + message; }

}  // namespace

std::string capture_base_id(const LocalDateTime& time) {
  // The wall-clock fields of the instant at its own offset.
  const std::time_t shifted = static_cast<std::time_t>(time.seconds + time.offset_seconds);
  std::tm fields{};
  gmtime_r(&shifted, &fields);
  char text[64];
  std::snprintf(text, sizeof text, "tilora-%04d-%02d-%02d_%02d-%02d-%02d", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  return text;
}

Status save_capture(const App& app, const RgbaImage& image, CaptureMode mode) {
  end_capture(app);

  bool copy_after = false;
  bool notify_after = false;
  {
    auto settings = app.state().settings.lock();
    copy_after = settings->copyAfterCapture;
    notify_after = settings->notifyAfterCapture;
  }

  // One encoding serves the clipboard and the file. A failed copy goes unreported: the
  // notification's "copied" says what the settings asked for, not how the copy went.
  auto png = encode_png(image);
  if (copy_after && png) (void)copy_encoded_image_to_clipboard(app, *png, image);
  if (!png) return std::move(png).take_error();

  const LocalDateTime now = app.environment().local_now();
  Store& store = app.store();
  const std::filesystem::path folder = store.capture_dir_made();

  // Created exclusively: a name taken meanwhile moves on to the next "-N", so two saves never
  // share a file; the file appears under its name only once it is whole.
  auto created = write_new_capture_file(folder, capture_base_id(now), *png,
                                        [&store](const std::string& id) { return id_in_library(store, id); });
  if (!created) return std::move(created).take_error();

  // No record has this id: a kept original of that name belongs to a capture that is gone (the
  // local clock can repeat a second), and an annotation of this one would take it for its own.
  (void)::unlink((store.root() / "originals" / (created->id + ".png")).c_str());

  const std::filesystem::path thumb = store.thumbs_dir() / (created->id + ".png");
  (void)ensure_dir(store.thumbs_dir(), FileAccess::owner_only);
  // The capture file is whole: a failed thumbnail leaves it in the folder, unrecorded, rather
  // than lose the picture (write_png has removed its own partial file).
  TILORA_TRY(write_png(thumb, make_thumbnail(image), FileAccess::owner_only));

  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(created->path, ec);

  Capture capture;
  capture.id = created->id;
  capture.path = created->path;
  capture.thumb = thumb;
  capture.created = now;
  capture.width = image.width;
  capture.height = image.height;
  capture.mode = mode;
  capture.bytes = ec ? 0 : static_cast<uint64_t>(size);

  {
    auto captures = store.captures().lock();
    captures->push_back(capture);
    TILORA_TRY(store.save_index(*captures));
  }

  auto capture_json = capture_to_compact_json(capture);
  if (capture_json) (void)app.platform().bridge().emit("capture-added", *capture_json);
  if (notify_after && capture_json) show_notification(app, HeldNotification{*capture_json, copy_after});
  return ok_status();
}

void show_notification(const App& app, HeldNotification notification) {
  if (!app.platform().windows().exists("toast")) return;
  GrabGate& gate = app.state().grab_gate;
  if (!gate.begin_show(notification)) return;  // held back until the grab under way is done
  place_and_show(app, notification);
  gate.end_show();
}

void end_capture(const App& app) {
  AppState& state = app.state();
  state.capture_started.lock()->reset();
  if (state.main_was_visible.exchange(false)) show_gallery(app);
}

void emit_capture_error(const App& app, const std::string& message) {
  std::string payload;
  json::append_quoted(payload, message);
  (void)app.platform().bridge().emit("capture-error", payload);

  // A gallery this capture hid comes back at its end and shows the error itself.
  if (app.state().main_was_visible.load()) return;
  const Result<bool> visible = app.platform().windows().is_visible("main");
  if (visible.ok() && *visible) return;
  const std::string text = capture_failed_text(message);
  if (!app.platform().notifier().notify("Tilora", text)) std::fprintf(stderr, "[tilora] %s\n", text.c_str());
}

}  // namespace tilora
