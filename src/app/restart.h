// Restarting into an installed update: the process replaces itself with the installed program,
// which takes over the single-instance claim (the claim's lock and socket close on exec).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace tilora {

// Main thread, at start-up, before any update can replace the program's file. Remembers the
// program's real path and its command line.
void remember_start(const std::vector<std::string>& args);

// Any thread. The real path of the running program as it was at start-up; empty when unknown.
std::filesystem::path started_program();

// The restarted copy's command line: the original one minus any capture request ("--capture"
// with its action, "--helper"), so that a restart never takes a capture by itself.
std::vector<std::string> restart_arguments(const std::vector<std::string>& args);

// Main thread. Replaces the process with the program remembered at start-up and the restart
// arguments. Returns only on failure, with a French text.
Status restart_process();

}  // namespace tilora
