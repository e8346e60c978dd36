#include "platform/async_runtime.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tilora {

// A queue served by up to `max_threads` threads. A thread is started only when work arrives
// and every existing thread is busy, so an unused pool costs nothing and a pool of blocking
// jobs grows with the number of jobs waiting at once (up to its cap).
struct AsyncRuntime::Pool {
  explicit Pool(size_t max) : max_threads(max) {}

  // Runs everything queued, then joins. Work submitted while a thread still runs is picked up
  // by it; work submitted once every thread has left is dropped unrun (a dropped reply handle
  // still answers its page).
  void shut_down() {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      stopping = true;
    }
    wake.notify_all();
    // No thread is added once stopping is set, so the vector is stable here.
    for (auto& thread : threads) thread.join();
  }

  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(job));
      if (idle < queue.size() && threads.size() < max_threads && !stopping) {
        threads.emplace_back([this] { work(); });
      }
    }
    wake.notify_one();
  }

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle;
      wake.wait(lock, [this] { return stopping || !queue.empty(); });
      --idle;
      if (queue.empty()) return;  // stopping, and everything queued has run
      auto job = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // release what the job captured before taking the lock again
      lock.lock();
    }
  }

  const size_t max_threads;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  std::vector<std::thread> threads;
  size_t idle = 0;
  bool stopping = false;
};

namespace {

size_t task_worker_count() {
  return std::max<size_t>(4, std::thread::hardware_concurrency());
}

// Blocking jobs (text recognition) are few and long; this caps how many run at once.
constexpr size_t kBlockingThreadCap = 16;

}  // namespace

AsyncRuntime::AsyncRuntime()
    : tasks_(std::make_unique<Pool>(task_worker_count())),
      blocking_(std::make_unique<Pool>(kBlockingThreadCap)) {}

AsyncRuntime::~AsyncRuntime() {
  // Tasks first: a task may still be waiting for a blocking job, which must be able to run.
  tasks_->shut_down();
  blocking_->shut_down();
}

void AsyncRuntime::spawn(std::function<void()> task) { tasks_->submit(std::move(task)); }

void AsyncRuntime::spawn_blocking(std::function<void()> job) {
  blocking_->submit(std::move(job));
}

}  // namespace tilora
