#include "platform/desktop/main_thread_glib.h"

#include <glib.h>

namespace tilora {

GlibMainThread::~GlibMainThread() { close(); }

void GlibMainThread::open() {
  owner_.store(std::this_thread::get_id());
  std::lock_guard lock(mutex_);
  open_ = true;
}

void GlibMainThread::close() {
  std::deque<std::function<void()>> dropped;  // destroyed outside the lock: promises break here
  {
    std::lock_guard lock(mutex_);
    open_ = false;
    dropped.swap(queue_);
    if (pending_source_) {
      g_source_destroy(static_cast<GSource*>(pending_source_));
      g_source_unref(static_cast<GSource*>(pending_source_));
      pending_source_ = nullptr;
    }
  }
}

void GlibMainThread::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (!open_) return;  // `task` dies with the lambda's captures, unrun
  queue_.push_back(std::move(task));
  if (pending_source_) return;
  // One idle source drains the whole queue, so the order of posts is the order of runs
  // whatever the thread that posted. Default priority keeps input and redraws flowing.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &GlibMainThread::drain_source, this, nullptr);
  g_source_attach(source, g_main_context_default());
  pending_source_ = source;  // keeps our reference until drained or closed
}

bool GlibMainThread::is_main_thread() const {
  return owner_.load() == std::this_thread::get_id();
}

int GlibMainThread::drain_source(void* self) {
  static_cast<GlibMainThread*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void GlibMainThread::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    if (pending_source_) g_source_unref(static_cast<GSource*>(pending_source_));
    pending_source_ = nullptr;
  }
  // Tasks posted while this batch runs land in a fresh queue with a fresh source, after it.
  for (auto& task : batch) {
    if (task) task();
  }
}

}  // namespace tilora
