// Loaded by WebKit into the web process that runs our pages: receives large command replies
// as memfds from the UI process and hands them to the page as ArrayBuffers
// (shared_bytes_protocol.h gives the whole exchange), and answers the UI process's requests to
// release the engine's memory (engine_memory.cpp).
//
// The bytes are read into an ArrayBuffer of the engine's own: one over the memfd's mapping
// (jsc_value_new_array_buffer) would save a copy, but the web process aborts on one
// ("Disabling Primitive gigacage is forbidden"): its buffers must live in the engine's caged
// heap. That buffer is made when the memfd is announced, while the UI process still fills it,
// so the engine clearing 33 MB of new memory is off the page's path.
//
// It gives pages nothing beyond what they already had: the one global it defines takes back
// bytes that the UI process sent for a call this very page made through the bridge (with the
// run's key), only in main frames of the app origin, and only by the random ticket of that call.
// Everything here runs on the web process's main thread, where WebKit calls extensions
// (read_all borrows a few threads for the length of one copy).
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/desktop/web_extension/engine_memory.h"
#include "platform/desktop/web_extension/shared_bytes_protocol.h"

namespace tilora::shared_bytes {
namespace {

// Bytes announced to a page and not yet taken: the memfd and the buffer made for them.
struct Waiting {
  std::string ticket;
  int fd = -1;
  size_t size = 0;
  JSCValue* buffer = nullptr;  // an ArrayBuffer of `size` bytes in the page's context
};

void release(Waiting& waiting) {
  if (waiting.fd >= 0) close(waiting.fd);
  if (waiting.buffer) g_object_unref(waiting.buffer);
  waiting.fd = -1;
  waiting.buffer = nullptr;
}

// A page whose current document is one of ours.
struct Page {
  JSCContext* context = nullptr;  // the document's script context (main world)
  std::deque<Waiting> waiting;    // oldest first
};

struct State {
  std::string origin_prefix;  // "tilora://localhost/"
  std::unordered_map<guint64, Page> pages;  // by page id

  void drop_page(guint64 id) {
    auto it = pages.find(id);
    if (it == pages.end()) return;
    for (Waiting& w : it->second.waiting) release(w);
    g_object_unref(it->second.context);
    pages.erase(it);
  }
};

State* state = nullptr;  // lives as long as the web process

bool is_ours(WebKitFrame* frame) {
  const char* uri = webkit_frame_get_uri(frame);
  return uri && std::strncmp(uri, state->origin_prefix.c_str(), state->origin_prefix.size()) == 0;
}

// Keeps the memfd of one announcement and makes the page's buffer for it.
bool prepare(const Page& page, WebKitUserMessage* message, Waiting& out) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(st)")) || !fds ||
      g_unix_fd_list_get_length(fds) != 1) {
    return false;
  }
  const char* ticket = nullptr;
  guint64 size = 0;
  g_variant_get(parameters, "(&st)", &ticket, &size);
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);  // a duplicate of our own
  if (fd < 0) return false;
  struct stat info {};
  if (size == 0 || fstat(fd, &info) != 0 || static_cast<guint64>(info.st_size) != size) {
    close(fd);
    return false;
  }
  JSCValue* array = jsc_value_new_typed_array(page.context, JSC_TYPED_ARRAY_UINT8, size);
  out.buffer = jsc_value_typed_array_get_buffer(array);
  g_object_unref(array);
  out.ticket = ticket;
  out.fd = fd;
  out.size = size;
  return true;
}

// Reads all of a memfd into `data`, in pieces on a few threads: much of the time is the
// kernel providing the engine's new pages, which threads can do side by side.
bool read_all(int fd, uint8_t* data, size_t size) {
  auto read_piece = [fd, data](size_t start, size_t end) {
    while (start < end) {
      const ssize_t n = pread(fd, data + start, end - start, static_cast<off_t>(start));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      start += static_cast<size_t>(n);
    }
    return true;
  };
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  const size_t piece = (size / threads + 4095) & ~size_t{4095};
  std::vector<char> ok(threads, 1);
  std::vector<std::thread> helpers;
  for (size_t i = 1; i * piece < size; ++i) {
    helpers.emplace_back([&, i] { ok[i] = read_piece(i * piece, std::min(size, (i + 1) * piece)); });
  }
  ok[0] = read_piece(0, std::min(size, piece));
  for (auto& helper : helpers) helper.join();
  return std::all_of(ok.begin(), ok.end(), [](char v) { return v != 0; });
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kMessage) != 0) return FALSE;
  auto it = state->pages.find(webkit_web_page_get_id(page));
  Waiting kept;
  const bool ok = it != state->pages.end() && prepare(it->second, message, kept);
  if (ok) {
    std::deque<Waiting>& waiting = it->second.waiting;
    waiting.push_back(std::move(kept));
    // A page that never takes its bytes (it failed between the call and the answer) must not
    // keep every frame it was ever sent.
    while (waiting.size() > kMaxWaitingPerPage) {
      release(waiting.front());
      waiting.pop_front();
    }
  }
  // The UI process answers the page's call only after this reply: by then the ticket is here.
  const std::string answer = ok ? kMessage : std::string(kMessage) + ".refused";
  webkit_user_message_send_reply(message, webkit_user_message_new(answer.c_str(), nullptr));
  return TRUE;
}

// take(ticket) → the ArrayBuffer of that ticket (once), or undefined. The UI process answered
// the call only once the memfd was filled and sealed: the seals are checked again here.
JSCValue* take(const char* ticket, gpointer page_id) {
  JSCContext* context = jsc_context_get_current();
  auto it = state->pages.find(*static_cast<guint64*>(page_id));
  if (!ticket || it == state->pages.end()) return jsc_value_new_undefined(context);
  std::deque<Waiting>& waiting = it->second.waiting;
  auto found = std::find_if(waiting.begin(), waiting.end(), [&](const Waiting& w) { return w.ticket == ticket; });
  if (found == waiting.end()) return jsc_value_new_undefined(context);
  Waiting taken = std::move(*found);
  waiting.erase(found);

  const int needed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  const int seals = fcntl(taken.fd, F_GET_SEALS);
  gsize length = 0;
  // The pointer holds until script runs again; none does before the read ends.
  auto* data = jsc_value_get_context(taken.buffer) == context
                   ? static_cast<uint8_t*>(jsc_value_array_buffer_get_data(taken.buffer, &length))
                   : nullptr;
  const bool read = seals >= 0 && (seals & needed) == needed && data && length == taken.size &&
                    read_all(taken.fd, data, taken.size);
  JSCValue* result = read ? taken.buffer : jsc_value_new_undefined(context);
  if (read) taken.buffer = nullptr;  // handed to the page
  release(taken);
  return result;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const guint64 page_id = webkit_web_page_get_id(page);
  // A new document: what the previous one left untaken can no longer be asked for.
  state->drop_page(page_id);
  if (!is_ours(frame)) return;

  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  state->pages[page_id].context = JSC_CONTEXT(g_object_ref(context));
  JSCValue* function = jsc_value_new_function(
      context, "take", G_CALLBACK(take), new guint64(page_id),
      [](gpointer p) { delete static_cast<guint64*>(p); }, JSC_TYPE_VALUE, 1, G_TYPE_STRING);
  JSCValue* api = jsc_value_new_object(context, nullptr, nullptr);
  // Flags 0: neither writable, nor configurable, nor enumerable; page code cannot swap them.
  jsc_value_object_define_property_data(api, "take", static_cast<JSCValuePropertyFlags>(0), function);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, kGlobal, static_cast<JSCValuePropertyFlags>(0), api);
  g_object_unref(global);
  g_object_unref(api);
  g_object_unref(function);
  g_object_unref(context);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  engine_memory::answer_release_requests(page);
  g_object_weak_ref(G_OBJECT(page),
                    [](gpointer page_id, GObject*) {
                      state->drop_page(*static_cast<guint64*>(page_id));
                      delete static_cast<guint64*>(page_id);
                    },
                    new guint64(webkit_web_page_get_id(page)));
}

}  // namespace
}  // namespace tilora::shared_bytes

// Called by WebKit once, when the web process starts; the user data is the app origin, "(s)".
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
  using namespace tilora::shared_bytes;
  auto* data = const_cast<GVariant*>(user_data);
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE("(s)"))) return;
  const char* origin = nullptr;
  g_variant_get(data, "(&s)", &origin);
  state = new State;
  state->origin_prefix = std::string(origin) + "/";
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  tilora::engine_memory::settle_heap_after_start();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
