// The web process's side of engine_memory_protocol.h.
#pragma once

typedef struct _WebKitWebPage WebKitWebPage;

namespace tilora::engine_memory {

// Web process, main thread. Answers the UI process's release requests sent to `page`.
void answer_release_requests(WebKitWebPage* page);

}  // namespace tilora::engine_memory
