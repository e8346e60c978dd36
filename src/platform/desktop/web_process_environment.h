// What the web engine's own processes (the pages' web process, the network process) find in
// their environment when they start: they inherit this process's.
//
// Opening a 4K capture in the editor makes the web process write about 90 MB of memory it never
// used before (the decoded picture, the view's canvas and its layers), and here fresh memory is
// dear: writing a new 33 MB buffer takes about 100 ms in 4 KiB pages, under 10 ms in 2 MiB
// pages (bench/fresh_memory_bench.cpp). The engine's own allocator (bmalloc) gets its memory in
// small pages and has no setting for it; with `Malloc` set it hands its allocations to glibc,
// whose tunables then make every block of 1 MiB or more a mapping of its own, asked for in
// transparent huge pages and given back whole when freed. Smaller blocks stay in the heap,
// which glibc would also put in huge pages: the web-process extension asks it back to small
// ones (web_extension/engine_memory.cpp), or it would hold some 20 MB more after a burst.
//
// Only the engine's processes should run so: programs the user opens from Tilora must not
// inherit it. So the variables are set until the web process runs, then put back.
#pragma once

namespace tilora {

// Sets the variables, keeping whatever the user set in GLIBC_TUNABLES. Main thread, before any
// other thread of the process starts (setenv may move the environment under a getenv) and
// before the first web view, which starts the web process.
void prepare_web_process_environment();

// Puts back what the user had, once the web process runs; does nothing the second time. Main
// thread. Only replaces or removes variables, which never moves the environment.
void restore_user_environment();

}  // namespace tilora
