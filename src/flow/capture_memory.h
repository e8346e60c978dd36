// What a capture leaves behind goes back to the system: the buffers of its frame and PNG at once
// (they sit in the pool of the thread that freed them), and the pages' caches once captures
// have stopped for a while (the notification and the gallery tile of each capture fill them).
#pragma once

namespace tilora {

class App;

// Any thread, at the end of a capture's work on that thread. `pages_done`: the capture has
// ended, so the pages are asked too; false while its selection is still open, whose page
// must not be asked to drop what it holds on screen.
void release_capture_memory(const App& app, bool pages_done);

}  // namespace tilora
