#include "store/watcher.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "common/fatal.h"
#include "common/memory_release.h"
#include "common/paths.h"
#include "store/new_capture_file.h"

namespace tilora {

bool retry_undeleted_entry(const std::filesystem::path& path) {
  // A folder out of reach (a drive unplugged): leave the file alone for now.
  const auto folder = parent_folder(path);
  if (!folder || !is_existing_folder(*folder)) return true;
  if (!attributes_readable(path)) return false;
  if (::unlink(path.c_str()) == 0) return false;
  return attributes_readable(path);
}

void Store::retry_undeleted() {
  auto undeleted = undeleted_.lock();
  const size_t before = undeleted->size();
  std::erase_if(*undeleted, [](const Undeleted& entry) { return !retry_undeleted_entry(entry.path); });
  if (undeleted->size() != before) save_undeleted(*undeleted);
}

void Store::remove_interrupted_writes() {
  remove_interrupted_capture_writes(current_captures_dir());
  remove_interrupted_capture_writes(pending_dir());
}

void Watcher::run_cycle() {
  // Off the main thread, as a captures folder on a slow share may take a while to list.
  if (!swept_) {
    store_->remove_interrupted_writes();
    swept_ = true;
  }
  const uint64_t moved = store_->flush_pending();

  uint64_t cleaned = 0;
  const auto now = env_.monotonic_now();
  if (!last_cleanup_ ||
      std::chrono::duration_cast<std::chrono::seconds>(now - *last_cleanup_) >= kCleanupInterval) {
    // The hourly clock starts before the cleanup runs, whatever it takes.
    last_cleanup_ = now;
    // A failed index write is dropped, but the records already left memory: the pages must
    // still hear of it, or they keep showing tiles whose files are gone.
    cleaned = store_->cleanup_keeping_count(env_.cleanup_days());
  }
  if (moved != 0 || cleaned != 0) env_.emit_signal("captures-changed");

  store_->retry_undeleted();

  StuckReport report = store_->stuck_undeleted();
  if (!last_report_ || !(report == *last_report_)) {
    env_.emit_signal("undeleted-changed");
    last_report_ = std::move(report);
  }
}

void WatcherStop::request_stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

bool WatcherStop::pause(std::chrono::steady_clock::duration pause) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !wake_.wait_for(lock, pause, [this] { return stopped_; });
}

void watcher_loop(std::shared_ptr<Store> store, WatcherEnv env, std::shared_ptr<WatcherStop> stop) {
  Watcher watcher(std::move(store), std::move(env));
  do {
    watcher.run_cycle();
    // What the main thread freed after answering the pages (the gallery reloads the whole
    // list after every capture) goes back to the system within a cycle.
    release_free_memory();
  } while (stop->pause(kWatcherPause));
}

std::thread spawn_watcher(std::shared_ptr<Store> store, WatcherEnv env, std::shared_ptr<WatcherStop> stop) {
  try {
    return std::thread(watcher_loop, std::move(store), std::move(env), std::move(stop));
  } catch (const std::system_error& e) {
    fatal(std::string("impossible de démarrer le fil de surveillance : ") + e.what());
  }
}

}  // namespace tilora
