// The web process's side of engine_memory_protocol.h.
#pragma once

typedef struct _WebKitWebPage WebKitWebPage;

namespace tilora::engine_memory {

// Web process, main thread. Answers the UI process's release requests sent to `page`.
void answer_release_requests(WebKitWebPage* page);

// Web process, main thread, once at its start. Some seconds later, when the pages have shown
// their first screens, puts what glibc's heap grew meanwhile back in small pages and trims it:
// without a capture, no release request would ever come.
void settle_heap_after_start();

}  // namespace tilora::engine_memory
