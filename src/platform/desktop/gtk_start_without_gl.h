// Opening the display without the machine's GL drivers in this process. Everything here draws
// with cairo (the pages run with hardware acceleration off, and the UI process only copies
// their frames), yet at start GTK asks GLX for its best visuals and the engine's UI side opens
// an EGL display for its web process: each loads the GL driver, which on Debian brings LLVM
// with it, 12 MB of written memory (relocations) that nothing ever uses. The web process keeps
// its drivers: the engine will not start there without an EGL display.
#pragma once

namespace tilora {

// Main thread, once, in place of gtk_init_check and before any web view exists. GTK is told
// through its own GDK_GL=disable, and libglvnd through an empty vendor list
// (__EGL_VENDOR_LIBRARY_FILENAMES=/dev/null), which it reads once, at its first call: the call
// is made here, so that the engine's later EGL display in this process finds no driver (it
// then does without, as with acceleration off it may), and the variables go back to the
// user's values before anything else starts: the web process and the programs opened from
// ours get the environment they would have had. A value the user set for either is kept, and
// then that part is not done. Returns false when the display cannot be opened.
bool start_gtk_without_gl();

}  // namespace tilora
