/*
 * Keeps each window as a FakeWindowState in a map keyed by label, guarded by mutex_. Changes go
 * through request, which applies them at once on the main thread or posts them from any other
 * thread. Queries go through query, which waits for the main thread's answer. Both log with the
 * caller's thread id, so the log shows who asked rather than where the work ran. Tests bypass the
 * log with script and state, and drive the event handler with send_event, which also applies focus
 * and close effects.
 */
#include "platform/fake/fake_windows.h"

#include <cmath>

namespace tilora {

namespace {

Error unknown_window(const std::string& label) { return err("fenêtre inconnue : " + label); }

// Negative products clamp to 0 before rounding to the nearest value, with halves rounded away from
// zero; for example, 800 at scale 1.25 gives 1000, and 333 at 1.5 gives 499.5, which rounds to
// 500.
uint32_t to_physical(double logical, double scale) {
  return static_cast<uint32_t>(std::lround(std::max(0.0, logical * scale)));
}

}  // namespace

Status FakeWindows::create(const WindowDecl& decl) {
  // create runs on the calling thread rather than through request, so the window exists as soon as
  // this returns.
  TILORA_TRY(record_status("create", {decl.label}));
  std::lock_guard lock(mutex_);
  // A duplicate label fails and leaves the existing window as it was.
  if (windows_.count(decl.label)) return err("la fenêtre existe déjà : " + decl.label);
  FakeWindowState state;
  state.decl = decl;
  state.visible = decl.visible;
  // A new window is focused only when it is visible, asks for focus and is focusable.
  state.focused = decl.visible && decl.focus && decl.focusable;
  state.scale = creation_scale_;
  // The declared logical size times the creation scale; for example, 400x300 at scale 2 gives
  // 800x600.
  state.size = {to_physical(decl.width, state.scale), to_physical(decl.height, state.scale)};
  windows_.emplace(decl.label, std::move(state));
  return ok_status();
}

Status FakeWindows::request(std::string op, const std::string& label,
                            std::vector<std::string> args,
                            std::function<void(FakeWindowState&)> change) {
  // The label leads the logged arguments, as in "set_position main 10 20".
  args.insert(args.begin(), label);
  auto carry_out = [this, op = std::move(op), label, args = std::move(args),
                    change = std::move(change), caller = std::this_thread::get_id()]() -> Status {
    TILORA_TRY(record_status(op, args, caller));
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return unknown_window(label);
    change(it->second);
    return ok_status();
  };
  // On the main thread the real status is returned, including the unknown-window error. From any
  // other thread the task is posted and ok is returned at once, so such errors appear only in the
  // log.
  if (main_.is_main_thread()) return carry_out();
  main_.post([carry_out = std::move(carry_out)] { (void)carry_out(); });
  return ok_status();
}

Status FakeWindows::show(const std::string& label) {
  return request("show", label, {}, [](FakeWindowState& w) {
    w.visible = true;
    // show focuses only a focusable window; show_without_focus leaves focused unchanged.
    w.focused = w.decl.focusable;
  });
}

Status FakeWindows::show_without_focus(const std::string& label) {
  return request("show_without_focus", label, {}, [](FakeWindowState& w) { w.visible = true; });
}

Status FakeWindows::hide(const std::string& label) {
  return request("hide", label, {}, [](FakeWindowState& w) {
    w.visible = false;
    w.focused = false;
  });
}

Result<bool> FakeWindows::hide_and_wait(const std::string& label) {
  auto caller = std::this_thread::get_id();
  return on_main<bool>([this, label, caller]() -> Result<bool> {
    TILORA_TRY(record_status("hide_and_wait", {label}, caller));
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return unknown_window(label);
    // Unlike hide, this waits for the main thread and reports whether the window was visible
    // before, so the caller knows whether hiding changed anything.
    const bool was_visible = it->second.visible;
    it->second.visible = false;
    it->second.focused = false;
    return was_visible;
  });
}

Status FakeWindows::focus(const std::string& label) {
  return request("focus", label, {}, [](FakeWindowState& w) {
    // Focusing a hidden or non-focusable window clears focused instead of leaving it set.
    w.focused = w.visible && w.decl.focusable;
  });
}

Status FakeWindows::unminimize(const std::string& label) {
  return request("unminimize", label, {}, [](FakeWindowState& w) { w.minimized = false; });
}

Status FakeWindows::set_position(const std::string& label, PhysicalPoint position) {
  return request("set_position", label, {std::to_string(position.x), std::to_string(position.y)},
                 [position](FakeWindowState& w) { w.position = position; });
}

Status FakeWindows::set_size(const std::string& label, PhysicalSize size) {
  return request("set_size", label, {std::to_string(size.width), std::to_string(size.height)},
                 [size](FakeWindowState& w) { w.size = size; });
}

Status FakeWindows::cover_monitor(const std::string& label, const DisplayMonitor& monitor) {
  return request("cover_monitor", label,
                 {std::to_string(monitor.position.x), std::to_string(monitor.position.y),
                  std::to_string(monitor.size.width), std::to_string(monitor.size.height)},
                 [monitor](FakeWindowState& w) {
                   // covering records the monitor, while position and size take the monitor's
                   // bounds directly, in physical pixels.
                   w.covering = monitor;
                   w.position = monitor.position;
                   w.size = monitor.size;
                 });
}

void FakeWindows::set_default_icon(const RgbaImage& icon) {
  // Only logged; the icon itself is not kept.
  record("set_default_icon", {std::to_string(icon.width), std::to_string(icon.height)});
}

template <class T>
Result<T> FakeWindows::query(std::string op, const std::string& label,
                             std::function<T(const FakeWindowState&)> read) {
  // The thread id is taken before on_main so that the log names the thread that asked.
  auto caller = std::this_thread::get_id();
  return on_main<T>([this, op = std::move(op), label, read = std::move(read),
                     caller]() -> Result<T> {
    TILORA_TRY(record_status(op, {label}, caller));
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return unknown_window(label);
    return read(it->second);
  });
}

bool FakeWindows::exists(const std::string& label) {
  // exists logs like any query; an unknown label and a scripted failure both give false.
  auto found = query<bool>("exists", label, [](const FakeWindowState&) { return true; });
  return found.ok() && *found;
}

Result<bool> FakeWindows::is_visible(const std::string& label) {
  return query<bool>("is_visible", label, [](const FakeWindowState& w) { return w.visible; });
}

Result<bool> FakeWindows::is_minimized(const std::string& label) {
  return query<bool>("is_minimized", label, [](const FakeWindowState& w) { return w.minimized; });
}

Result<double> FakeWindows::scale_factor(const std::string& label) {
  return query<double>("scale_factor", label, [](const FakeWindowState& w) { return w.scale; });
}

void FakeWindows::set_event_handler(EventHandler handler) {
  record("set_event_handler", {});
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void FakeWindows::set_creation_scale(double scale) {
  std::lock_guard lock(mutex_);
  creation_scale_ = scale;
}

bool FakeWindows::script(const std::string& label,
                         const std::function<void(FakeWindowState&)>& change) {
  // change runs while mutex_ is held, so it must not call back into this object.
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  change(it->second);
  return true;
}

std::optional<FakeWindowState> FakeWindows::state(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  // Returns a copy, so later changes to the window do not show in it.
  return it->second;
}

WindowEvent FakeWindows::send_event(const std::string& label, WindowEventKind kind) {
  // call returns this untouched event when the loop has ended and the task is dropped.
  WindowEvent unsent{kind};
  return main_.call(
      [this, label, kind]() {
        WindowEvent event{kind};
        EventHandler handler;
        {
          std::lock_guard lock(mutex_);
          handler = handler_;
        }
        if (handler) handler(label, event);  // without our lock: it may call back into us
        // The window is looked up again after the handler, since the handler may have changed or
        // removed it; an event for an unknown label still reaches the handler but changes nothing.
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return event;
        if (kind == WindowEventKind::FocusGained) it->second.focused = true;
        if (kind == WindowEventKind::FocusLost) it->second.focused = false;
        // A handler that sets prevent_close keeps the window; otherwise the window is erased, and
        // the returned event still shows the test what the handler decided.
        if (kind == WindowEventKind::CloseRequested && !event.prevent_close) windows_.erase(it);
        return event;
      },
      unsent);
}

}  // namespace tilora
