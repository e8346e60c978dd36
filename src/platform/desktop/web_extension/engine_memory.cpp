#include "platform/desktop/web_extension/engine_memory.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <cstring>

#include "platform/desktop/web_extension/engine_memory_protocol.h"

namespace tilora::engine_memory {
namespace {

// WebKitGTK has no public call for this. The engine's memory-pressure monitor releases memory
// through its handler's releaseMemory(critical, synchronous), which the engine's library
// exports; a monitor of our own (a memory limit in the context's settings) would also run it
// while the overlay shows its frame, throwing that away under the user's pointer. So the
// handler is looked up by name: the mangled names carry the parameter types, so a changed
// signature is a missing symbol, and then nothing is released (the UI process is told).
// The two enums of the parameters are bool-sized, No = false and Yes = true.
using Singleton = void* (*)();
using ReleaseMemory = void (*)(void* handler, bool critical, bool synchronous);
constexpr const char* kSingletonSymbol = "_ZN3WTF21MemoryPressureHandler9singletonEv";
constexpr const char* kReleaseSymbol = "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE";

// glibc asks for huge pages on every part of its heap it grows, as on its large blocks; for
// the heap's small objects that only costs memory: the kernel fills whole 2 MiB pages around
// them in the background (collapsing), and a trim cannot give back a free 4 KiB inside one
// that is kept. After a burst of captures that held some 20 MB more. The heap is asked back
// to small pages at start and at every release, before the trim, which then frees what it
// finds free. Web process, main thread.
void keep_heap_in_small_pages() {
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    if (std::strstr(line, "[heap]") == nullptr) continue;
    unsigned long start = 0;
    unsigned long end = 0;
    if (std::sscanf(line, "%lx-%lx", &start, &end) != 2 || end <= start) continue;
    (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_NOHUGEPAGE);
  }
  std::fclose(maps);
}

// What glibc holds free goes back to the system (the engine's allocations go there, see
// web_process_environment.h). Web process, main thread.
void give_back_free_heap() {
  keep_heap_in_small_pages();
  (void)malloc_trim(0);
}

// Long enough for the gallery to list a large library, short of the time a user takes to
// leave the program alone.
constexpr guint kSettleSeconds = 10;

// Web process, main thread (the engine's release walks the pages' documents). `critical`: the
// decoded images and compiled code of the pages go too, and script objects are collected,
// beside the caches of dead resources, styles and fonts. Synchronous: all of it now, rather
// than on the engine's next idle turn.
bool release_engine_memory(bool critical) {
  static const auto singleton = reinterpret_cast<Singleton>(dlsym(RTLD_DEFAULT, kSingletonSymbol));
  static const auto release = reinterpret_cast<ReleaseMemory>(dlsym(RTLD_DEFAULT, kReleaseSymbol));
  if (!singleton || !release) return false;
  release(singleton(), critical, true);
  give_back_free_heap();
  return true;
}

gboolean on_user_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  gboolean critical = FALSE;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) g_variant_get(parameters, "(b)", &critical);
  WebKitUserMessage* answer =
      release_engine_memory(critical != FALSE)
          ? webkit_user_message_new(kReleased, g_variant_new("(b)", critical))
          : webkit_user_message_new(kUnavailable, nullptr);
  webkit_user_message_send_reply(message, answer);
  return TRUE;
}

}  // namespace

void settle_heap_after_start() {
  g_timeout_add_seconds(kSettleSeconds, [](gpointer) -> gboolean {
    give_back_free_heap();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

void answer_release_requests(WebKitWebPage* page) {
  keep_heap_in_small_pages();
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace tilora::engine_memory
