// Buffers of a frame's size (33 MB at 3840 × 2160) kept from one capture for the next. The
// allocator serves such a buffer as a new mapping that the kernel clears page by page while it
// is first written, and a selection went through several: the grab's image and the copy the
// page is sent. Kept ones are handed back to the system once captures are quiet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace tilora {

class FrameBuffers {
 public:
  // Smaller buffers are left to the allocator's pools.
  static constexpr size_t kSmallest = size_t{1} << 20;
  // A frame and the reply made of it, and one spare for a second monitor's size.
  static constexpr size_t kMostKept = 3;

  // Any thread. A buffer of exactly `size` bytes: a kept one (of unspecified content) when one
  // is large enough and at most twice that size, the smallest such; else a new, zeroed one.
  std::vector<uint8_t> take(size_t size);
  // Any thread. Keeps `buffer` for a later take; one below kSmallest is freed at once, and when
  // kMostKept are kept already, the oldest is freed. Runs the keep hook after.
  void keep(std::vector<uint8_t>&& buffer);
  // Any thread. Frees every kept buffer.
  void drop();
  // Any thread. The capacity of the kept buffers, in bytes.
  size_t kept_bytes();

  // Any thread. Runs (on the keeping thread, without the lock) after each keep: its owner
  // starts there the quiet period after which it calls drop(). Empty: nothing runs.
  void set_keep_hook(std::function<void()> hook);

 private:
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> kept_;  // oldest first
  std::function<void()> hook_;
};

// The process's one set of kept frame buffers.
FrameBuffers& frame_buffers();

}  // namespace tilora
