// The main-thread executor over GLib's default main context: tasks posted from any thread run
// on the thread that runs the GTK loop, in posting order, interleaved with window events.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/main_thread.h"

namespace tilora {

class GlibMainThread final : public MainThread {
 public:
  GlibMainThread() = default;
  ~GlibMainThread() override;

  // Main thread (the calling thread becomes it). Accepts tasks from now on; tasks posted
  // before are dropped, as posted while no loop runs.
  void open();
  // Main thread. Drops every queued task and refuses new ones until open() again. Dropping
  // breaks the promise of a waiting call(), which then returns its fallback.
  void close();

  // Any thread.
  void post(std::function<void()> task) override;
  bool is_main_thread() const override;

 private:
  static int drain_source(void* self);  // GSourceFunc; main thread
  void drain();

  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool open_ = false;
  void* pending_source_ = nullptr;  // the attached GSource that will drain the queue, if any
  std::atomic<std::thread::id> owner_{};
};

}  // namespace tilora
