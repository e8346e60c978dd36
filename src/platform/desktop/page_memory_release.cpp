#include "platform/desktop/page_memory_release.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "platform/desktop/web_extension/engine_memory_protocol.h"

namespace tilora {

namespace {

struct Reply {
  std::shared_ptr<PageMemoryRelease::Released> released;
  std::shared_ptr<bool> unavailable_logged;
};

}  // namespace

PageMemoryRelease::PageMemoryRelease(ViewSource views) : views_(std::move(views)) {}

void PageMemoryRelease::send() {
  const std::vector<WebKitWebView*> views = views_ ? views_() : std::vector<WebKitWebView*>{};
  if (views.empty()) return;  // no page yet: nothing of a burst to give back either
  // A page on screen keeps its decoded images and compiled code: dropping them would cost its
  // next frame (a gallery of thousands re-decodes its visible thumbnails) for memory that frame
  // takes back at once.
  bool on_screen = false;
  for (WebKitWebView* view : views) on_screen = on_screen || gtk_widget_get_mapped(GTK_WIDGET(view));
  last_sent_ = std::chrono::steady_clock::now();
  webkit_web_view_send_message_to_page(
      views.front(), webkit_user_message_new(engine_memory::kMessage, g_variant_new("(b)", !on_screen)), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
        WebKitUserMessage* answer = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        const char* name = answer ? webkit_user_message_get_name(answer) : "";
        GVariant* parameters = answer ? webkit_user_message_get_parameters(answer) : nullptr;
        if (std::strcmp(name, engine_memory::kReleased) == 0 && parameters &&
            g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
          gboolean critical = FALSE;
          g_variant_get(parameters, "(b)", &critical);
          ++reply->released->count;
          reply->released->critical = critical != FALSE;
        } else if (!*reply->unavailable_logged) {
          // Not an error the user can act on: the memory stays until the engine's own monitor
          // wants it. Said once, for whoever reads the log.
          *reply->unavailable_logged = true;
          std::fprintf(stderr, "[tilora] le moteur des pages n'a pas rendu sa mémoire après les captures (%s)\n",
                       std::strcmp(name, engine_memory::kUnavailable) == 0 ? "fonction absente de cette version"
                                                                           : "pas de réponse de l'extension");
        }
        if (answer) g_object_unref(answer);
      },
      new Reply{released_, unavailable_logged_});
}

}  // namespace tilora
