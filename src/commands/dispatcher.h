// The one entry of every page command: recognises the 30 names, reads the arguments, runs the
// body inline on the main thread or as a task on the async runtime, and sends exactly one reply.
#pragma once

#include <span>
#include <string_view>

#include "platform/web_bridge.h"

namespace tilora {

class App;

// The names, byte for byte, that invoke_handler answers.
std::span<const std::string_view> command_names();
// True for the nine commands that run on the async runtime. Any thread.
bool is_task_command(std::string_view name);

// Handles one of the 30 commands and returns true (the reply is sent now or later, from any
// thread); returns false for any other name and leaves the call untouched. Main thread.
bool invoke_handler(const App& app, CommandCall& call);

// The bridge's handler: invoke_handler, and "Command <name> not found" for an unknown name.
// Main thread.
WebBridge::CommandHandler make_command_handler(App app);

}  // namespace tilora
