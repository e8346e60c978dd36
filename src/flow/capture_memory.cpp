/*
 * Frees this thread's pooled memory, and asks the pages only when the capture has ended.
 */
#include "flow/capture_memory.h"

#include "common/memory_release.h"
#include "flow/app.h"

namespace tilora {

void release_capture_memory(const App& app, bool pages_done) {
  release_free_memory();
  if (pages_done) app.platform().bridge().release_memory_when_quiet();
}

}  // namespace tilora
