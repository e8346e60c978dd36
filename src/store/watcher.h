// The library's background upkeep: every 5 seconds it moves pending captures into the captures
// folder and retries the undeleted files; once at start and then hourly it runs the age
// cleanup; it tells the pages when the capture list or the stuck report changed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "store/cleanup.h"
#include "store/store.h"

namespace tilora {

inline constexpr std::chrono::seconds kWatcherPause{5};
inline constexpr std::chrono::seconds kCleanupInterval{3600};

// What the watcher needs from the rest of the program, injected so that a cycle can run
// against fakes. Every function is called on the watcher thread.
struct WatcherEnv {
  // Reads `cleanupDays` of the current settings, holding the settings lock only for the read.
  std::function<uint32_t()> cleanup_days;
  // Sends the event with a null payload to every window; a failure is dropped.
  std::function<void(std::string_view event)> emit_signal;
  // The monotonic clock that spaces the cleanups.
  std::function<std::chrono::steady_clock::time_point()> monotonic_now = [] {
    return std::chrono::steady_clock::now();
  };
};

// One watcher's own state between cycles.
class Watcher {
 public:
  Watcher(std::shared_ptr<Store> store, WatcherEnv env) : store_(std::move(store)), env_(std::move(env)) {}

  // One cycle without its pause: at the first, the leftovers of interrupted capture writes
  // removed; then flush the pending folder, the cleanup when due,
  // "captures-changed" when either changed the list, the retry pass, then "undeleted-changed"
  // when the stuck report differs from the last one announced. Every failure is dropped.
  // Watcher thread (or a test's thread).
  void run_cycle();

  const std::optional<StuckReport>& last_report() const { return last_report_; }

 private:
  std::shared_ptr<Store> store_;
  WatcherEnv env_;
  std::optional<std::chrono::steady_clock::time_point> last_cleanup_;
  std::optional<StuckReport> last_report_;
  bool swept_ = false;
};

// Ends a watcher loop at its next pause; the pause itself is cut short. Any thread.
class WatcherStop {
 public:
  void request_stop();
  // Waits for `pause` or until a stop is requested; false when stopped.
  bool pause(std::chrono::steady_clock::duration pause);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
};

// Runs cycles 5 seconds apart, counted after each cycle's work, the first one at once. In the
// program nothing stops it; it returns only after `stop` is requested. Watcher thread.
void watcher_loop(std::shared_ptr<Store> store, WatcherEnv env, std::shared_ptr<WatcherStop> stop);

// Starts the watcher thread (default stack, unnamed). The program detaches the handle; a
// thread that cannot be created stops the program. Main thread, at the end of setup.
std::thread spawn_watcher(std::shared_ptr<Store> store, WatcherEnv env,
                          std::shared_ptr<WatcherStop> stop = std::make_shared<WatcherStop>());

}  // namespace tilora
