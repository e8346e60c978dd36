#include "platform/desktop/web_extension/engine_memory.h"

#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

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

// Web process, main thread (the engine's release walks the pages and runs a collection).
bool release_engine_memory() {
  static const auto singleton = reinterpret_cast<Singleton>(dlsym(RTLD_DEFAULT, kSingletonSymbol));
  static const auto release = reinterpret_cast<ReleaseMemory>(dlsym(RTLD_DEFAULT, kReleaseSymbol));
  if (!singleton || !release) return false;
  // Critical: decoded images and compiled code go too, not only dead caches; synchronous: the
  // collection and the sweep run now rather than on the engine's next idle turn.
  release(singleton(), true, true);
  return true;
}

gboolean on_user_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kMessage) != 0) return FALSE;
  const char* answer = release_engine_memory() ? kReleased : kUnavailable;
  webkit_user_message_send_reply(message, webkit_user_message_new(answer, nullptr));
  return TRUE;
}

}  // namespace

void answer_release_requests(WebKitWebPage* page) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace tilora::engine_memory
