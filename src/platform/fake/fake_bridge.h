// The bridge without pages: records what the core sends, and lets a test play a page that
// calls a command through the installed handler and awaits its one reply.
#pragma once

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_call_log.h"
#include "platform/web_bridge.h"

namespace tilora {

struct FakeEvent {
  std::string event;
  std::string payload_json;
  std::optional<std::string> target;  // none: every window
  std::thread::id thread;             // the thread that emitted it
};

struct FakeChannelMessage {
  std::string window_label;
  uint32_t channel_id = 0;
  std::string payload_json;
  std::thread::id thread;
};

// What a fake page sends: JSON arguments, or a raw body with headers.
struct FakeInvocation {
  std::string name;
  std::optional<std::string> json_args = "{}";  // none: a raw call with `body`
  std::vector<uint8_t> body;
  std::map<std::string, std::string> headers;
  std::string window_label = "main";
};

// Scripted failures: "emit", "send_to_channel". Log texts: "emit <event>", "invoke <name>" ...
class FakeBridge final : public WebBridge, public FakeService {
 public:
  explicit FakeBridge(MainThread& main) : FakeService(main) {}

  void set_page_server(PageServer server) override;
  void set_asset_scope(std::vector<std::string> folders) override;
  void set_command_handler(CommandHandler handler) override;
  Status emit(const std::string& event, const std::string& payload_json,
              const std::optional<std::string>& target = std::nullopt) override;
  Status send_to_channel(const std::string& window_label, uint32_t channel_id,
                         const std::string& payload_json) override;
  // Only logged ("release_memory_when_quiet"): the quiet period is the desktop bridge's.
  void release_memory_when_quiet() override;

  // ---- for tests; any thread ----

  // Delivers the call to the command handler on the main thread, as a page would. The future
  // holds the one reply; with no handler, the error "commande inconnue : <name>"; when the loop
  // has ended, the dropped reply's error.
  std::future<CommandReply> invoke(FakeInvocation invocation);
  // The same with a JSON object of arguments, from the "main" window.
  std::future<CommandReply> invoke_json(const std::string& name, const std::string& args = "{}");
  // Asks the page server for a file of the app origin, on the main thread; none without one.
  std::optional<PageResponse> serve_page(const PageRequest& request);

  std::vector<FakeEvent> events() const;
  // The events of that name, in order.
  std::vector<FakeEvent> events_named(const std::string& event) const;
  std::vector<FakeChannelMessage> channel_messages() const;
  std::vector<std::string> asset_scope() const;
  void clear_events();

 private:
  mutable std::mutex mutex_;
  PageServer page_server_;
  CommandHandler handler_;
  std::vector<std::string> asset_scope_;
  std::vector<FakeEvent> events_;
  std::vector<FakeChannelMessage> channel_messages_;
};

}  // namespace tilora
