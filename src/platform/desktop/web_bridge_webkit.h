// The bridge between our pages and the core over WebKitGTK: one web context whose views share
// one web process, the app scheme (pages and the command endpoint), the asset scheme, the
// navigation lock, and events and channel messages delivered in order once a page is ready.
//
// Wire format of a command call (ui/shared/bridge/core.js is the other end): a same-origin
// POST to tilora://localhost/__bridge/<percent-encoded command name>, carrying the run's key
// in the "X-Tilora-Key" header. A JSON body ("Content-Type: application/json") is the
// argument object; any other body is raw bytes. The answer is 200 with "null" or JSON
// (application/json), 200 with raw bytes (application/octet-stream), or 400 with the error
// text (text/plain), which the page library turns into a rejection with that very string.
// The page's own window is hidden through the ordinary command "plugin:window|hide", routed
// by the core like any other. Large raw replies to a page that can take them skip the body:
// they reach the page through shared memory (web_extension/shared_bytes_protocol.h).
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/main_thread.h"
#include "platform/web_bridge.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace tilora {

class SharedBytes;
class PageMemoryRelease;

class WebKitBridge final : public WebBridge {
 public:
  // Main thread, before any other thread starts (it sets the web processes' environment);
  // cheap: the web context is made with the first view.
  explicit WebKitBridge(MainThread& main);
  ~WebKitBridge() override;
  WebKitBridge(const WebKitBridge&) = delete;
  WebKitBridge& operator=(const WebKitBridge&) = delete;

  // Main thread, before any window exists.
  void set_page_server(PageServer server) override;
  void set_asset_scope(std::vector<std::string> folders) override;
  // Main thread.
  void set_command_handler(CommandHandler handler) override;
  // Any thread.
  Status emit(const std::string& event, const std::string& payload_json,
              const std::optional<std::string>& target = std::nullopt) override;
  Status send_to_channel(const std::string& window_label, uint32_t channel_id,
                         const std::string& payload_json) override;
  void release_memory_when_quiet() override;

  // Main thread. Makes the web view of window `label` and starts loading `page` from the app
  // origin. The view is floating: the window that packs it owns it.
  WebKitWebView* create_view(const std::string& label, const std::string& page);
  // Main thread. Forgets the view of a window being destroyed; later events for it fail.
  void forget_view(const std::string& label);
  // Main thread. The folder of persistent website data; only before the first view.
  std::string website_data_folder() const;
  // Main thread. What release_memory_when_quiet drives; tests shorten its quiet period.
  PageMemoryRelease& memory_release() { return *memory_release_; }

  // Reserved command the page library sends once it can receive events.
  static constexpr const char* kReadyCommand = "__bridge_ready";
  static constexpr const char* kBridgePath = "/__bridge/";
  static constexpr const char* kKeyHeader = "X-Tilora-Key";
  static constexpr size_t kMaxQueuedMessages = 1024;

 private:
  struct Message {
    bool channel = false;
    std::string name;  // event name
    uint32_t channel_id = 0;
    std::string payload;
  };
  struct View {
    WebKitWebView* view = nullptr;
    bool ready = false;
    std::deque<Message> pending;
    bool overflow_logged = false;
  };

  // Main thread, all of them.
  void ensure_context();
  static void on_app_request(WebKitURISchemeRequest* request, void* self);
  static void on_asset_request(WebKitURISchemeRequest* request, void* self);
  void serve_page(WebKitURISchemeRequest* request);
  void handle_call(WebKitURISchemeRequest* request, const std::string& name);
  // A large reply on its way to a page through shared memory: two things must end, the page
  // extension's answer to the announcement and the copy into the memfd, before the call is
  // answered (with the ticket, or with the bytes when either failed).
  struct HandOver {
    WebKitURISchemeRequest* request = nullptr;  // the call's reference, released at the end
    std::string ticket;
    CommandReply reply;  // for the fallback
    int waiting = 2;
    bool taken = false;
    bool filled = false;
  };
  void announce(const std::string& label, const SharedBytes& shared, std::shared_ptr<HandOver> hand);
  static void step(HandOver& hand, bool alive);
  void mark_ready(const std::string& label);
  Status deliver(const std::optional<std::string>& target, Message message);
  void deliver_to(View& view, Message message);
  void run_in_page(View& view, const Message& message);
  const std::string* label_of(WebKitWebView* view) const;

  MainThread& main_;
  const std::string key_;
  PageServer page_server_;
  CommandHandler command_handler_;
  std::shared_ptr<std::vector<std::string>> asset_scope_;  // replaced whole, read off-thread
  mutable std::mutex scope_mutex_;

  WebKitWebContext* context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::unordered_map<std::string, View> views_;
  std::shared_ptr<bool> alive_;  // tells late replies whether the bridge still exists
  std::unique_ptr<PageMemoryRelease> memory_release_;
};

}  // namespace tilora
