// Every call a page makes goes through the permission check first; then the program's own
// commands reach the command dispatcher, and the few platform operations the pages use are
// answered here.
#pragma once

#include <memory>
#include <string>

#include "manifest/context.h"
#include "platform/web_bridge.h"

namespace tilora {

class App;
class UpdateService;

inline constexpr const char* kUnsupportedOperationPrefix = "opération non prise en charge : ";

// Checks the call against the page permissions ("Command {name} not found" / "Command {name}
// not allowed by ACL"), then answers it: own commands through the dispatcher, "plugin:window|
// hide" by hiding the caller's window, "plugin:app|version" with the version, event listening
// as accepted (the page library keeps its listeners itself), "plugin:drag|start_drag" by
// dragging capture files out of the caller's window (drag_out_call.h), the updater, its
// handles and the restart for the gallery window "main" through `updates` (update_service.h);
// any other granted operation, and those without `updates`, answers "opération non prise en
// charge : {name}". Main thread.
void handle_page_call(const App& app, const Context& context, CommandCall call, UpdateService* updates = nullptr);

// The bridge's command handler over handle_page_call, with the updater of this build. The context must outlive the bridge.
WebBridge::CommandHandler make_page_call_handler(App app, std::shared_ptr<const Context> context);

}  // namespace tilora
