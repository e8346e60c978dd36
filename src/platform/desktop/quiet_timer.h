// Runs an action once a quiet period has passed since the last poke(): a burst of pokes ends in
// one run, after the burst. The action runs on the GLib main loop's thread.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

namespace tilora {

class QuietTimer {
 public:
  // Any thread.
  QuietTimer(std::chrono::milliseconds quiet, std::function<void()> action);
  // The thread of the main loop, or any once the loop has ended: the pending run is dropped.
  ~QuietTimer();
  QuietTimer(const QuietTimer&) = delete;
  QuietTimer& operator=(const QuietTimer&) = delete;

  // Any thread. Starts the quiet period again; one timer serves a whole burst, which sets
  // itself again when it fires early.
  void poke();
  // Any thread. Takes effect from the next poke.
  void set_quiet(std::chrono::milliseconds quiet);

 private:
  static int on_timer(void* self);  // GSourceFunc; main loop

  std::mutex mutex_;  // the fields below; never held while the action runs
  std::chrono::milliseconds quiet_;
  std::chrono::steady_clock::time_point last_poke_{};
  unsigned timer_ = 0;  // GLib source id, 0 when none
  std::function<void()> action_;
};

}  // namespace tilora
