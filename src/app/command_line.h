// The program's command line: its own at start-up, and that of every later copy, which hands
// its arguments to the running one.
#pragma once

#include <string>
#include <vector>

namespace tilora {

class App;

// One thing a command line asks for, in the order of its flags.
struct CommandLineStep {
  enum class Kind { show_helper, run_action, show_gallery, annotate };
  Kind kind;
  std::string value;  // the action name for run_action, the capture ("last" or an id) for annotate
  bool operator==(const CommandLineStep&) const = default;
};

// The steps of a command line (`args[0]`, the program's path, is never read): --helper,
// --hidden (no step), --capture <action>, --gallery, --settings (the "settings" action),
// --annotate [<id>|last]; anything else is ignored, and --capture without a value too. No
// flag recognised gives one show_gallery step. Any thread.
std::vector<CommandLineStep> parse_command_line(const std::vector<std::string>& args);

// Acts on each flag in order: --helper, --hidden, --capture <action>, --gallery, --settings,
// --annotate [<id>|last]. `args[0]` is the program's path and is never read. Shows the gallery
// when no flag was recognised. Main thread, after setup registered the Store and AppState.
void handle_args(const App& app, const std::vector<std::string>& args);

// A later copy's command line, as the single-instance service delivers it (without the
// program's path). The copy's working directory is not passed on: no flag uses a path.
// Main thread.
void single_instance_callback(const App& app, std::vector<std::string> args);

}  // namespace tilora
