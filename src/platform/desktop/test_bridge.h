// The end-to-end tests' window into the pages: builds made with the tests answer, on a local
// socket named by TILORA_TEST_BRIDGE, the value of a JavaScript expression in the page of a
// window, so that a test reads what a page shows from its own DOM instead of from the screen.
// Builds without the tests have no such socket.
#pragma once

namespace tilora {

class GtkWindows;

// Main thread, once the windows exist. Listens when the build has the tests and the variable
// names a path (the path is replaced); otherwise does nothing. A request is one line,
// "<window label> <expression>"; the reply is one line, the expression's value as JSON, or
// "error: " and a reason.
void start_test_bridge(GtkWindows& windows);

}  // namespace tilora
