/*
 * A fake web bridge for tests. Its setters, emit and send_to_channel each log the call in the
 * shared FakeService log, then store their value or message under mutex_ for the test's getters to
 * read. invoke and serve_page act as a page would: they hop onto the main thread through main_ and
 * there read the installed handler or server under the lock. The handler or server is then called
 * after the lock is released. Scripted failures apply only to emit and send_to_channel, and an
 * event or message is stored only when no failure is scripted.
 */
#include "platform/fake/fake_bridge.h"

#include <memory>

namespace tilora {

void FakeBridge::set_page_server(PageServer server) {
  record("set_page_server", {});
  // record takes log_mutex_ and returns before mutex_ is taken, so the two locks are never held
  // together.
  std::lock_guard lock(mutex_);
  page_server_ = std::move(server);
}

void FakeBridge::set_asset_scope(std::vector<std::string> folders) {
  record("set_asset_scope", folders);
  std::lock_guard lock(mutex_);
  asset_scope_ = std::move(folders);
}

void FakeBridge::set_command_handler(CommandHandler handler) {
  record("set_command_handler", {});
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

Status FakeBridge::emit(const std::string& event, const std::string& payload_json,
                        const std::optional<std::string>& target) {
  std::vector<std::string> args{event};
  if (target) args.push_back(*target);
  // The call is logged even when it fails, as "emit <event>" or "emit <event> <target>" without
  // the payload; a scripted failure returns here and stores no event.
  TILORA_TRY(record_status("emit", std::move(args)));
  std::lock_guard lock(mutex_);
  // The emitting thread is kept so a test can check whether an event left from the main thread or
  // from a worker.
  events_.push_back({event, payload_json, target, std::this_thread::get_id()});
  return ok_status();
}

Status FakeBridge::send_to_channel(const std::string& window_label, uint32_t channel_id,
                                   const std::string& payload_json) {
  // Logged as, for example, "send_to_channel main 3"; the payload is kept only in
  // channel_messages_.
  TILORA_TRY(record_status("send_to_channel", {window_label, std::to_string(channel_id)}));
  std::lock_guard lock(mutex_);
  channel_messages_.push_back({window_label, channel_id, payload_json, std::this_thread::get_id()});
  return ok_status();
}

void FakeBridge::release_memory_when_quiet() { record("release_memory_when_quiet", {}); }

std::future<CommandReply> FakeBridge::invoke(FakeInvocation invocation) {
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto future = promise->get_future();
  // Shared so the posted task stays copyable; if the task is dropped, the call's reply handle
  // dies with it and answers its error.
  auto call = std::make_shared<CommandCall>();
  call->name = std::move(invocation.name);
  call->json_args = std::move(invocation.json_args);
  call->body = std::move(invocation.body);
  call->headers = std::move(invocation.headers);
  call->window_label = std::move(invocation.window_label);
  // The promise is set by the reply's one answer; the future returned below waits for it.
  call->reply = Reply([promise](CommandReply reply) { promise->set_value(std::move(reply)); });
  // The caller is captured here because record runs later on the main thread, where the current
  // thread is no longer the test's.
  auto caller = std::this_thread::get_id();
  main_.post([this, call, caller] {
    record("invoke", {call->name, call->window_label}, caller);
    CommandHandler handler;
    {
      std::lock_guard lock(mutex_);
      // The handler is copied and called outside the lock: a handler that emits or replaces itself
      // takes mutex_ again, which would otherwise deadlock.
      handler = handler_;
    }
    if (!handler) {
      call->reply.send(CommandReply::error("commande inconnue : " + call->name));
      return;
    }
    // The call is moved into the handler, which now owns the reply.
    handler(std::move(*call));
  });
  return future;
}

std::future<CommandReply> FakeBridge::invoke_json(const std::string& name,
                                                  const std::string& args) {
  FakeInvocation invocation;
  invocation.name = name;
  invocation.json_args = args;
  return invoke(std::move(invocation));
}

std::optional<PageResponse> FakeBridge::serve_page(const PageRequest& request) {
  using Answer = std::optional<PageResponse>;
  // Answer() is what the caller gets when the main loop has ended and the task cannot run.
  return main_.call(
      [this, request]() -> Answer {
        PageServer server;
        {
          std::lock_guard lock(mutex_);
          server = page_server_;
        }
        if (!server) return std::nullopt;
        return server(request);
      },
      Answer());
}

std::vector<FakeEvent> FakeBridge::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<FakeEvent> FakeBridge::events_named(const std::string& event) const {
  std::lock_guard lock(mutex_);
  std::vector<FakeEvent> out;
  for (const auto& e : events_) {
    // Events are matched by exact name and kept in emission order.
    if (e.event == event) out.push_back(e);
  }
  return out;
}

std::vector<FakeChannelMessage> FakeBridge::channel_messages() const {
  std::lock_guard lock(mutex_);
  return channel_messages_;
}

std::vector<std::string> FakeBridge::asset_scope() const {
  std::lock_guard lock(mutex_);
  return asset_scope_;
}

void FakeBridge::clear_events() {
  std::lock_guard lock(mutex_);
  // Clears the events and channel messages only; the call log stays until clear_log.
  events_.clear();
  channel_messages_.clear();
}

}  // namespace tilora
