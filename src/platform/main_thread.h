// The main thread owns every window, view, tray and hotkey call. Other threads reach it through
// this executor: requests are posted and not waited for; queries wait for the answer.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace tilora {

class MainThread {
 public:
  virtual ~MainThread() = default;

  // Any thread. Queues `task` to run on the main thread, in posting order. When the loop has
  // already ended the task is dropped.
  virtual void post(std::function<void()> task) = 0;

  // Any thread. True on the thread that runs the event loop.
  virtual bool is_main_thread() const = 0;

  // Any thread. Runs `task` inline when already on the main thread, else posts it.
  void run_or_post(std::function<void()> task) {
    if (is_main_thread()) {
      task();
    } else {
      post(std::move(task));
    }
  }

  // Any thread, but never from a thread the main thread is waiting for. Runs `fn` on the main
  // thread (inline when already there) and returns its result. When the loop has ended and the
  // task is dropped, returns `if_dropped`.
  template <class F, class R = std::invoke_result_t<F>>
  R call(F fn, R if_dropped = R{}) {
    if (is_main_thread()) return fn();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    // The task must be the promise's only owner: a dropped task then breaks it.
    post([promise = std::move(promise), fn = std::move(fn)]() mutable {
      promise->set_value(fn());
    });
    try {
      return future.get();
    } catch (const std::future_error&) {  // the task was dropped unrun: its promise broke
      return if_dropped;
    }
  }
};

}  // namespace tilora
