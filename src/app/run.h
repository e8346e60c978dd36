// The program's spine: hands a second start over to the running copy, builds the application
// context, installs every handler and gives the main thread to the event loop.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tilora {

class App;
struct Context;

// The stack of the thread that builds the application context.
inline constexpr size_t kContextThreadStack = size_t{8} << 20;
// The exit code of every failed start.
inline constexpr int kStartFailureExitCode = 101;
// The standard-error line of a failed start: the prefix, then the error's text.
inline constexpr const char* kStartFailurePrefix = "[tilora] erreur au démarrage de Tilora: ";
inline constexpr const char* kSetupFailurePrefix =
    "[tilora] Failed to setup app: error encountered during setup hook: ";

// Runs the program on `platform` with the process's arguments (program path first) and
// returns its exit code: 0 after quit or after handing over to a running copy, 101 when the
// start fails (with a line on standard error). The calling thread becomes the main thread.
int run(Platform& platform, const std::vector<std::string>& args);

// Installs the page server, the asset scope, the page-call, window-event and hotkey handlers.
// Main thread, before any window exists.
void install_handlers(const App& app, std::shared_ptr<const Context> context);

}  // namespace tilora
