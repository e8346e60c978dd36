// Hands memory the allocator keeps back to the system. A capture passes through buffers of tens
// of megabytes (the grabbed frame, its PNG, the clipboard's copy) on threads of its own; glibc
// keeps what they freed in per-thread pools, so after a burst of captures the process would
// stay at its peak for good.
#pragma once

namespace tilora {

// Returns the free memory of every allocator pool to the system. Costs a walk over the free
// lists (about a millisecond): call it after the work, never on a path a user waits for.
// Any thread.
void release_free_memory();

}  // namespace tilora
