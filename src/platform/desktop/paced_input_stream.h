// A memory stream that hands its bytes out a window at a time, with a pause between windows.
//
// WebKit reads a custom scheme's body 8 kB at a time and sends each piece to the web process
// at once; a memory stream answers every read at once, so a reply of megabytes arrives there as
// hundreds of messages in one batch, which the web process works through before anything else
// (its timers, input, drawing): 60 to 100 ms for the gallery's 3 MB list of ten thousand
// captures. Paced, the same body arrives in pieces the page can take between its own tasks.
#pragma once

#include <cstddef>

typedef struct _GBytes GBytes;
typedef struct _GInputStream GInputStream;

namespace tilora {

// Main thread (the pauses are timeouts of the thread's default main context). Takes a
// reference to `bytes`; returns a new stream. Reads through the synchronous API are not paced.
GInputStream* paced_input_stream_new(GBytes* bytes, size_t window, unsigned pause_ms);

}  // namespace tilora
