/*
 * Coalesces pokes into a single GLib timeout. poke only records the time and starts a timer when
 * none is pending; the firing callback then checks how long it has really been quiet.
 */
#include "platform/desktop/quiet_timer.h"

#include <glib.h>

namespace tilora {

QuietTimer::QuietTimer(std::chrono::milliseconds quiet, std::function<void()> action)
    : quiet_(quiet), action_(std::move(action)) {}

QuietTimer::~QuietTimer() {
  std::lock_guard lock(mutex_);
  if (timer_ != 0) g_source_remove(timer_);
}

void QuietTimer::set_quiet(std::chrono::milliseconds quiet) {
  std::lock_guard lock(mutex_);
  quiet_ = quiet;
}

void QuietTimer::poke() {
  std::lock_guard lock(mutex_);
  last_poke_ = std::chrono::steady_clock::now();
  if (timer_ == 0) timer_ = g_timeout_add(static_cast<guint>(quiet_.count()), &QuietTimer::on_timer, this);
}

int QuietTimer::on_timer(void* data) {
  auto* self = static_cast<QuietTimer*>(data);
  {
    std::lock_guard lock(self->mutex_);
    self->timer_ = 0;
    const auto quiet_for = std::chrono::steady_clock::now() - self->last_poke_;
    if (quiet_for < self->quiet_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(self->quiet_ - quiet_for);
      // Re-armed for the remainder plus 1 ms, because duration_cast truncates. With a 30 s quiet
      // period and pokes at 0 and 20 s, the timer fires at 30 s, re-arms for 20001 ms and runs
      // near 50 s.
      self->timer_ = g_timeout_add(static_cast<guint>(left.count()) + 1, &QuietTimer::on_timer, self);
      return G_SOURCE_REMOVE;
    }
  }
  self->action_();
  return G_SOURCE_REMOVE;
}

}  // namespace tilora
