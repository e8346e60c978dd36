#include "common/memory_release.h"

#include <malloc.h>

namespace tilora {

namespace {
// Below this, allocations stay in the pools: the list replies and PNG rows of everyday work.
constexpr int kSystemBufferBytes = 4 << 20;
}  // namespace

void configure_allocator() {
#if defined(__GLIBC__)
  (void)mallopt(M_MMAP_THRESHOLD, kSystemBufferBytes);
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

}  // namespace tilora
