/*
 * Window actions shared by several callers: the helper is placed from the pointer, the style
 * setting and the monitor under it; the gallery is restored and raised; the editor request goes
 * over the page bridge as a quoted JSON string.
 */
#include "flow/app_windows.h"

#include "common/json.h"
#include "flow/app.h"
#include "flow/app_state.h"
#include "flow/placement.h"

namespace tilora {

std::optional<DisplayMonitor> monitor_at_or_primary(const App& app, PhysicalPoint point) {
  Display& display = app.platform().display();
  // A failed query and a point off every monitor both fall through to the primary.
  if (auto found = display.monitor_at(point); found && found->has_value()) return **found;
  if (auto primary = display.primary_monitor(); primary && primary->has_value()) return **primary;
  return std::nullopt;
}

void show_helper(const App& app) {
  Windows& windows = app.platform().windows();
  if (!windows.exists("helper")) return;
  if (capture_busy(app)) return;

  // The settings lock is dropped at the end of this line, before any window call.
  const HelperStyle style = app.state().settings.lock()->helperStyle;
  const bool wheel = style == HelperStyle::wheel;
  const auto [cx, cy] = cursor_position_or_origin(app);
  const auto monitor = monitor_at_or_primary(app, to_physical_point(cx, cy));
  const WindowPlacement place =
      helper_placement(cx, cy, wheel ? HelperShape::wheel : HelperShape::palette, monitor);

  (void)windows.set_size("helper", place.size);
  (void)windows.set_position("helper", place.position);
  // The page gets the style as a JSON string such as "wheel" before the window appears.
  std::string payload;
  json::append_quoted(payload, wheel ? "wheel" : "palette");
  (void)app.platform().bridge().emit("helper-show", payload);
  (void)windows.show("helper");
  (void)windows.focus("helper");
}

void show_gallery(const App& app) {
  Windows& windows = app.platform().windows();
  if (!windows.exists("main")) return;
  (void)windows.unminimize("main");
  (void)windows.show("main");
  (void)windows.focus("main");
}

Status open_editor(const App& app, std::string capture_id) {
  std::string payload;
  json::append_quoted(payload, capture_id);
  return app.platform().bridge().emit("open-editor", payload, std::string("main"));
}

}  // namespace tilora
