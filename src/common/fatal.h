// Broken invariants (a poisoned lock, a missing managed state) stop the thread's work for good:
// they are programming errors, never user-facing failures.
#pragma once

#include <string_view>

namespace tilora {

// Writes "[tilora] erreur interne : <what>" to standard error and aborts the process.
// Any thread.
[[noreturn]] void fatal(std::string_view what);

}  // namespace tilora
