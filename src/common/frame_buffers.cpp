#include "common/frame_buffers.h"

#include <utility>

namespace tilora {

std::vector<uint8_t> FrameBuffers::take(size_t size) {
  std::vector<uint8_t> found;
  {
    std::lock_guard lock(mutex_);
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      // Not a frame's buffer for a window's small image: that one would hold it all the same.
      const bool fits = it->capacity() >= size && it->capacity() / 2 <= size;
      if (fits && (best == kept_.end() || it->capacity() < best->capacity())) best = it;
    }
    if (best != kept_.end()) {
      found = std::move(*best);
      kept_.erase(best);
    }
  }
  // Growing within the capacity clears only the bytes added; a buffer kept at this size has none.
  found.resize(size);
  return found;
}

void FrameBuffers::keep(std::vector<uint8_t>&& buffer) {
  std::vector<uint8_t> freed;  // outside the lock: unmapping 33 MB is not free
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    if (buffer.capacity() < kSmallest) {
      freed = std::move(buffer);
    } else {
      if (kept_.size() >= kMostKept) {
        freed = std::move(kept_.front());
        kept_.erase(kept_.begin());
      }
      kept_.push_back(std::move(buffer));
      hook = hook_;
    }
  }
  buffer = {};
  if (hook) hook();
}

void FrameBuffers::drop() {
  std::vector<std::vector<uint8_t>> freed;
  {
    std::lock_guard lock(mutex_);
    freed.swap(kept_);
  }
}

size_t FrameBuffers::kept_bytes() {
  std::lock_guard lock(mutex_);
  size_t bytes = 0;
  for (const auto& b : kept_) bytes += b.capacity();
  return bytes;
}

void FrameBuffers::set_keep_hook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

FrameBuffers& frame_buffers() {
  static FrameBuffers buffers;
  return buffers;
}

}  // namespace tilora
