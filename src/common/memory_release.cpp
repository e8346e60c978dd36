#include "common/memory_release.h"

#include <malloc.h>

namespace tilora {

void release_free_memory() {
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

}  // namespace tilora
