// The end of every successful grab: the capture file named after the local time, its thumbnail,
// the library record and index, the events and the notification. Also the end of a capture
// (the stamp cleared, the gallery brought back) and the report of a failed one.
#pragma once

#include <string>

#include "common/datetime.h"
#include "common/image.h"
#include "common/result.h"
#include "flow/grab_gate.h"
#include "store/capture.h"

namespace tilora {

class App;

// "tilora-" and the local time as %Y-%m-%d_%H-%M-%S. Any thread.
std::string capture_base_id(const LocalDateTime& time);

// Ends the capture, encodes the image once and copies it to the clipboard when the settings
// say so, writes <id>.png into the captures folder (whole before it takes its name, which never
// replaces anything: a name taken meanwhile moves on to the next "-N"; see
// write_new_capture_file), the thumbnail into the library's "thumbs", appends the record and
// rewrites the index, then emits "capture-added" and, when notifications are on, shows the
// notification (show_notification). Error: the encoder's, the capture file's, the thumbnail's
// or the index write's text. A capture file that cannot be written whole leaves nothing in the
// folder; once it is whole it stays, whatever fails next, so that no picture is lost: after a
// failed thumbnail write it sits in the folder unrecorded, after a failed index write its
// record stays listed in memory and reaches the disk with the next index write. A capture
// worker or a zone saver thread, never the main thread.
Status save_capture(const App& app, const RgbaImage& image, CaptureMode mode);

// Places, fills ("toast-show") and shows the notification of a saved capture, unless a grab
// reads the screen: then it is held back and shown when the grab is done. Does nothing without
// the window. A capture or saver thread, never the main thread.
void show_notification(const App& app, HeldNotification notification);

// Clears the capture stamp and shows the gallery again when this capture hid it. Harmless when
// repeated: only the first call after a hide shows the gallery. Any thread.
void end_capture(const App& app);

// Sends "capture-error" with the text to every window; a failed send is dropped. When the
// gallery is not visible (and is not about to come back after this capture), nobody would see
// it there: the same French text then goes to a desktop notification, or to standard error
// when no notification service answers. A capture worker or a zone saver thread, never the
// main thread (it waits for the window query and the notification service).
void emit_capture_error(const App& app, const std::string& message);

}  // namespace tilora
