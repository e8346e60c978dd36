// The runtime that runs task commands off the main thread, with a separate pool for blocking
// jobs (text recognition) so long jobs never starve the task workers.
#pragma once

#include <functional>
#include <memory>

namespace tilora {

class AsyncRuntime {
 public:
  AsyncRuntime();
  ~AsyncRuntime();  // finishes queued work, then joins its threads
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Any thread. Runs `task` on a worker; the workers start on first use.
  void spawn(std::function<void()> task);
  // Any thread. Runs `job` on the blocking pool; its threads start on first use.
  void spawn_blocking(std::function<void()> job);

 private:
  struct Pool;
  std::unique_ptr<Pool> tasks_;
  std::unique_ptr<Pool> blocking_;
};

}  // namespace tilora
