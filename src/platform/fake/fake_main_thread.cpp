/*
 * Runs a task loop on whichever thread calls run. post queues tasks under mutex_ and wakes the
 * loop through wake_. run executes the tasks one at a time, outside the lock, until quit sets
 * quit_code_. phase_ moves from NotStarted to Running to Ended, and does so only once. end_loop
 * marks Ended and empties the queue, and after that post discards new tasks.
 */
#include "platform/fake/fake_main_thread.h"

#include "common/fatal.h"

namespace tilora {

FakeMainThread::~FakeMainThread() {
  std::lock_guard lock(mutex_);
  // The loop thread would otherwise go on using the mutex, queue and condition variable after they
  // are freed.
  if (phase_ == Phase::Running) fatal("FakeMainThread détruit pendant que sa boucle tourne");
}

void FakeMainThread::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::Ended) return;  // `task` is destroyed unrun when we leave
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

bool FakeMainThread::is_main_thread() const {
  return main_id_.load() == std::this_thread::get_id();
}

bool FakeMainThread::started() const {
  std::lock_guard lock(mutex_);
  return phase_ != Phase::NotStarted;
}

bool FakeMainThread::ended() const {
  std::lock_guard lock(mutex_);
  return phase_ == Phase::Ended;
}

size_t FakeMainThread::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void FakeMainThread::quit(int exit_code) {
  {
    std::lock_guard lock(mutex_);
    // Only the first quit counts: quit(1) and then quit(2) make run return 1.
    if (!quit_code_) quit_code_ = exit_code;
  }
  wake_.notify_all();
}

Result<int> FakeMainThread::run(const std::function<Status()>& setup) {
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::NotStarted) fatal("FakeMainThread::run appelé deux fois");
    phase_ = Phase::Running;
    main_id_ = std::this_thread::get_id();
  }
  if (setup) {
    Status status = setup();
    if (!status) {
      end_loop();
      return std::move(status).take_error();
    }
  }
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quit_code_.has_value() || !queue_.empty(); });
      // The quit code is tested before the queue, so tasks still queued when quit arrives never
      // run.
      if (quit_code_) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
  end_loop();
  std::lock_guard lock(mutex_);
  return *quit_code_;
}

// Used by both ways out of run, a failed setup and a quit, so either leaves phase_ Ended and
// clears main_id_, which makes is_main_thread false afterwards.
void FakeMainThread::end_loop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    phase_ = Phase::Ended;
    main_id_ = std::thread::id{};
    dropped.swap(queue_);
  }
  // Destroying the tasks outside the lock: a dropped query breaks its promise and wakes its
  // caller, which may post again.
  dropped.clear();
}

}  // namespace tilora
