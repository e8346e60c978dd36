// Hands memory the allocator keeps back to the system. A capture passes through buffers of tens
// of megabytes (the grabbed frame, its PNG, the clipboard's copy) on threads of its own; glibc
// keeps what they freed in per-thread pools, so after a burst of captures the process would
// stay at its peak for good.
#pragma once

namespace tilora {

// Makes buffers of megabytes (a 4K frame is 31.6 MiB) come from the system and go straight
// back to it when freed. By default glibc raises its threshold for that to 32 MiB after the
// first such buffer is freed, and from then on a frame lands in a per-thread pool whose free
// top is kept unless it exceeds twice the threshold: even a trim leaves tens of megabytes per
// pool after a burst. Call once at start, before any thread. Main thread.
void configure_allocator();

// Returns the free memory of every allocator pool to the system. Costs a walk over the free
// lists (about a millisecond): call it after the work, never on a path a user waits for.
// Any thread.
void release_free_memory();

}  // namespace tilora
