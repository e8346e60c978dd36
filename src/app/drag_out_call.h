// The pages' drag of capture files out of their window. A page names files by path, and a path
// can name anything on the disk: only the files of current, unlocked captures may leave, and
// only a capture's own image may ride under the pointer.
#pragma once

#include "flow/app.h"
#include "platform/web_bridge.h"

namespace tilora {

// Main thread. Answers "plugin:drag|start_drag" with the JSON arguments {"item": [paths],
// "image": path}. Each item must be, byte for byte, the path text `capture_paths` gives for an
// unlocked capture of the library, and the image the thumbnail or file text of any capture;
// otherwise the whole call is refused with a French text and nothing is dragged. Then the
// drag starts from the caller's window with the captures' own paths. Reply: null, or the
// refusal or the platform's error text.
CommandReply start_drag_call(const App& app, const CommandCall& call);

}  // namespace tilora
