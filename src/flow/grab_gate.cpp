/*
 * Counts grabs and notifications being shown under one mutex: a grab counts itself first, then
 * waits for shows to finish; a show started during a grab is held instead.
 */
#include "flow/grab_gate.h"

#include <utility>

#include "flow/app.h"
#include "flow/app_state.h"
#include "flow/save_capture.h"

namespace tilora {

void GrabGate::enter() {
  std::unique_lock lock(mutex_);
  // Counted before waiting, so a show asked for meanwhile is held rather than started.
  ++grabs_;
  shown_.wait(lock, [this] { return showing_ == 0; });
}

std::optional<HeldNotification> GrabGate::leave() {
  std::lock_guard lock(mutex_);
  if (grabs_ > 0) --grabs_;
  // Only the last of overlapping grabs takes the held notification.
  if (grabs_ > 0) return std::nullopt;
  std::optional<HeldNotification> held;
  held.swap(held_);
  return held;
}

bool GrabGate::begin_show(HeldNotification notification) {
  std::lock_guard lock(mutex_);
  if (grabs_ > 0) {
    held_ = std::move(notification);
    return false;
  }
  ++showing_;
  return true;
}

void GrabGate::end_show() {
  {
    std::lock_guard lock(mutex_);
    if (showing_ > 0) --showing_;
  }
  // Wakes grabs waiting in enter() once no show is left.
  shown_.notify_all();
}

OwnWindowsHidden::OwnWindowsHidden(const App& app) : app_(app) {
  app.state().grab_gate.enter();
  auto hidden = app.platform().windows().hide_all_and_wait({"toast", "helper", "overlay"});
  // Unmapped is not yet repainted where a compositor draws the screen.
  if (hidden && *hidden) app.environment().sleep_for(kLateHideSettleTime);
}

OwnWindowsHidden::~OwnWindowsHidden() {
  if (std::optional<HeldNotification> held = app_.state().grab_gate.leave()) {
    show_notification(app_, std::move(*held));
  }
}

}  // namespace tilora
