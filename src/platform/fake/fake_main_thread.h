// A real main-thread executor without a desktop: whichever thread calls run() becomes the main
// thread and serves posted tasks in order until quit(). Queries from other threads really wait
// for it, so a test sees the same waits (and deadlocks) as with the desktop backend.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "common/result.h"
#include "platform/main_thread.h"

namespace tilora {

class FakeMainThread final : public MainThread {
 public:
  FakeMainThread() = default;
  ~FakeMainThread() override;

  // Any thread. Tasks posted before run() wait for it; after the loop has ended they are
  // dropped unrun (so a `call` returns its fallback).
  void post(std::function<void()> task) override;
  // Any thread. True only on the thread inside run(), while the loop runs.
  bool is_main_thread() const override;

  // The calling thread becomes the main thread: runs `setup`, then posted tasks until quit().
  // A failed setup ends the loop and returns its error. Runs once per executor.
  Result<int> run(const std::function<Status()>& setup);
  // Any thread. Ends the loop after the running task; queued tasks are dropped.
  void quit(int exit_code);
  // Any thread. True once run() has been entered.
  bool started() const;
  // Any thread. True once the loop has ended.
  bool ended() const;
  // Any thread. How many posted tasks wait to run.
  size_t pending() const;

 private:
  void end_loop();

  enum class Phase { NotStarted, Running, Ended };
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  Phase phase_ = Phase::NotStarted;
  std::optional<int> quit_code_;
  std::atomic<std::thread::id> main_id_{};
};

}  // namespace tilora
