// Pages and the core talk through this bridge: pages call named commands and get exactly one
// reply; the core sends named events with JSON payloads. The app's own pages come from
// `tilora://localhost/`; local image files from `asset://localhost/<percent-encoded path>`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace tilora {

inline constexpr const char* kAppOrigin = "tilora://localhost";
inline constexpr const char* kAssetOrigin = "asset://localhost";

// What a command answers: nothing (JSON null), a compact JSON text, raw bytes (an ArrayBuffer
// in the page) or an error text (the page's call fails with that very string).
struct CommandReply {
  enum class Kind { Null, Json, Bytes, Error };
  Kind kind = Kind::Null;
  std::string text;            // the JSON text or the error text
  std::vector<uint8_t> bytes;  // raw reply

  static CommandReply null() { return {}; }
  static CommandReply json(std::string text) { return {Kind::Json, std::move(text), {}}; }
  static CommandReply raw(std::vector<uint8_t> bytes) { return {Kind::Bytes, {}, std::move(bytes)}; }
  static CommandReply error(std::string text) { return {Kind::Error, std::move(text), {}}; }
};

// The one-shot answer channel of a command call. Move it into a task to answer later.
// Any thread may send; only the first send counts. A handle dropped without an answer sends
// an error, so a page never waits forever.
class Reply {
 public:
  using Sink = std::function<void(CommandReply)>;

  Reply() = default;
  explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() {
    if (state_ && !state_->sent.load()) send(CommandReply::error("la commande n'a pas répondu"));
  }

  // Any thread.
  void send(CommandReply reply) {
    if (!state_ || state_->sent.exchange(true)) return;
    state_->sink(std::move(reply));
  }
  bool sent() const { return !state_ || state_->sent.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> sent{false};
  };
  std::shared_ptr<State> state_;
};

// One call from a page, as the bridge delivers it.
struct CommandCall {
  std::string name;
  // The JSON object of arguments, as text; none when the page sent a raw byte body instead.
  std::optional<std::string> json_args;
  std::vector<uint8_t> body;                   // the raw body, when json_args is none
  std::map<std::string, std::string> headers;  // request headers, names in lower case
  std::string window_label;                    // the page's window
  Reply reply;
};

// A request for a file of the app origin, answered by the page server.
struct PageRequest {
  std::string path;   // e.g. "/index.html" (no query)
  std::string query;  // text after "?", without it
};

struct PageResponse {
  int status = 200;
  std::string mime_type;
  std::map<std::string, std::string> headers;  // e.g. Content-Security-Policy
  std::vector<uint8_t> body;
};

class WebBridge {
 public:
  virtual ~WebBridge() = default;

  // Main thread, before any window exists. Serves every request of the app origin except the
  // bridge's own path; runs on the main thread.
  using PageServer = std::function<PageResponse(const PageRequest&)>;
  virtual void set_page_server(PageServer server) = 0;

  // Main thread, before any window exists. The asset scheme serves regular files whose real
  // path lies inside one of these folders, and nothing else.
  virtual void set_asset_scope(std::vector<std::string> folders) = 0;

  // Main thread. The one command handler; it runs on the main thread and must send exactly
  // one reply through call.reply, now or later from any thread.
  using CommandHandler = std::function<void(CommandCall call)>;
  virtual void set_command_handler(CommandHandler handler) = 0;

  // Any thread. Sends the event to the pages of every window (target none) or of one window,
  // in the order of the calls. Payload is a JSON text. Events for a page that has not loaded
  // yet are queued and delivered once it has.
  virtual Status emit(const std::string& event, const std::string& payload_json,
                      const std::optional<std::string>& target = std::nullopt) = 0;

  // Any thread. Streams a message to a channel that a page opened for a running command
  // (the page passes the channel id among the command's arguments).
  virtual Status send_to_channel(const std::string& window_label, uint32_t channel_id,
                                 const std::string& payload_json) = 0;

  // Any thread. The pages just did a burst's worth of work (a capture was shown and listed, an
  // overlay closed). Once this has not been called for a while, the pages' engine is asked to
  // hand back what it keeps only for speed (decoded images, compiled scripts, dead script
  // objects); the pages keep working and make again what they need.
  virtual void release_memory_when_quiet() = 0;
};

}  // namespace tilora
