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
// with its action, "--helper"), so that a restart never takes a capture by itself, and minus
// "--hidden": the user restarted from a window, so the new copy shows its gallery even when the
// old one was started hidden (as at login).
std::vector<std::string> restart_arguments(const std::vector<std::string>& args);

// Main thread. Replaces the process with the program remembered at start-up and the restart
// arguments. The web engine's processes, children of this one, are ended and reaped first: the
// new image knows nothing of them and would leave them as zombies. Returns only on failure,
// with a French text.
Status restart_process();

// Main thread, at start-up, before any window or child process exists. Replaces the process
// with the program remembered at start-up and its very same arguments, after an interrupted
// update was finished on disk. Returns only on failure, with a French text.
Status run_again();

// Any thread. Ends this process's direct children whose command name begins with `prefix`
// (SIGTERM, then SIGKILL for those still there after `grace`) and reaps them. Returns how many
// were ended.
int end_children(const std::string& prefix, int grace_ms);

}  // namespace tilora
