#include "app/page_calls.h"

#include "app/drag_out_call.h"
#include "app/update_service.h"
#include "commands/dispatcher.h"
#include "common/json.h"
#include "flow/app.h"

namespace tilora {
namespace {

// The bridge accepts calls only from pages of the app origin (its scheme handler checks the
// request's origin and the run's key), so every call it delivers comes from a local page.
std::string page_address_of(const CommandCall&) { return std::string(kAppOrigin) + "/"; }

// The update work belongs to the gallery, the one page that offers it.
bool is_update_operation(const std::string& name) {
  return name.starts_with("plugin:updater|") || name == "plugin:process|restart" || name == "plugin:resources|close";
}

void answer_platform_operation(const App& app, const Context& context, CommandCall& call, UpdateService* updates) {
  const std::string& name = call.name;
  if (updates && call.window_label == "main" && is_update_operation(name) && updates->handle(app, call)) return;
  if (name == "plugin:window|hide") {
    Status hidden = app.platform().windows().hide(call.window_label);
    call.reply.send(hidden.ok() ? CommandReply::null() : CommandReply::error(hidden.error()));
  } else if (name == "plugin:app|version") {
    std::string text;
    json::Writer out(text, json::Writer::Style::compact);
    out.string(context.manifest.version.text());
    call.reply.send(CommandReply::json(std::move(text)));
  } else if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
    call.reply.send(CommandReply::null());
  } else if (name == "plugin:drag|start_drag") {
    call.reply.send(start_drag_call(app, call));
  } else {
    call.reply.send(CommandReply::error(kUnsupportedOperationPrefix + name));
  }
}

}  // namespace

void handle_page_call(const App& app, const Context& context, CommandCall call, UpdateService* updates) {
  const std::string address = page_address_of(call);
  const PageCallCheck check = check_page_call(
      context.permissions, {call.name, call.window_label, call.window_label, address});
  switch (check.route) {
    case PageCallCheck::Route::refused:
      call.reply.send(CommandReply::error(check.error));
      return;
    case PageCallCheck::Route::channel:
      // Channel data reaches the page through the bridge itself; nothing is fetched here.
      call.reply.send(CommandReply::null());
      return;
    case PageCallCheck::Route::platform:
      answer_platform_operation(app, context, call, updates);
      return;
    case PageCallCheck::Route::own_command:
      if (!invoke_handler(app, call)) {
        call.reply.send(CommandReply::error(command_not_found(call.name)));
      }
      return;
  }
}

WebBridge::CommandHandler make_page_call_handler(App app, std::shared_ptr<const Context> context) {
  auto updates = UpdateService::for_this_build(context->manifest.version.text());
  return [app, context, updates](CommandCall call) {
    handle_page_call(app, *context, std::move(call), updates.get());
  };
}

}  // namespace tilora
