// How the UI process asks the web process of our pages to hand back the memory its engine keeps
// for speed (decoded images, compiled scripts, font and style caches, dead script objects, free
// allocator pages). Shared by the UI process (page_memory_release.cpp) and the web-process
// extension (engine_memory.cpp).
//
// The UI process sends kMessage to the page of any one view: every view shares the one web
// process, and the release covers the whole process. Its parameters, "(b)", say whether what
// the pages show may go too (decoded images, compiled code), which costs the next frame and
// the next script runs the time to make them again: only when none of our windows is on
// screen. The extension answers kReleased with the same "(b)" once the engine has released,
// or kUnavailable when this engine offers no way to ask (the release is then left to the
// engine's own memory-pressure monitor).
#pragma once

namespace tilora::engine_memory {

inline constexpr const char* kMessage = "tilora.release-memory";
inline constexpr const char* kReleased = "tilora.release-memory.done";
inline constexpr const char* kUnavailable = "tilora.release-memory.unavailable";

}  // namespace tilora::engine_memory
