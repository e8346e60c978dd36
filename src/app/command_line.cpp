/*
 * Turns a command line into an ordered list of steps and carries them out on the main thread.
 * parse_command_line only reads the arguments. handle_args then acts on each step: actions go
 * through run_action, and --annotate targets are looked up in the Store before the editor opens. A
 * later copy's arguments arrive through single_instance_callback, which adds a placeholder path so
 * they read like the program's own.
 */
#include "app/command_line.h"

#include <optional>

#include "app/actions.h"
#include "flow/app.h"
#include "flow/app_windows.h"
#include "store/store.h"

namespace tilora {
namespace {

// The capture that --annotate names: the newest one for "last", else the one with that id.
std::optional<std::string> annotate_target(const App& app, const std::string& target) {
  Store& store = app.store();
  if (target == "last") {
    std::vector<Capture> captures = store.list();
    // An empty library gives no target, so handle_args quietly skips that step.
    if (captures.empty()) return std::nullopt;
    return captures.front().id;
  }
  std::optional<Capture> capture = store.get(target);
  // An id the Store does not know is skipped the same way, with nothing reported.
  if (!capture) return std::nullopt;
  return capture->id;
}

}  // namespace

std::vector<CommandLineStep> parse_command_line(const std::vector<std::string>& args) {
  using Kind = CommandLineStep::Kind;
  std::vector<CommandLineStep> steps;
  // --hidden sets this without adding a step, so "tilora --hidden" opens no window, while a bare
  // "tilora" opens the gallery.
  bool recognised = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--helper") {
      steps.push_back({Kind::show_helper, {}});
      recognised = true;
    } else if (arg == "--hidden") {
      recognised = true;
    } else if (arg == "--capture") {
      // A trailing --capture adds nothing and does not count as recognised: ["tilora",
      // "--capture"] gives one show_gallery step.
      if (i + 1 < args.size()) {
        steps.push_back({Kind::run_action, args[++i]});
        recognised = true;
      }
    } else if (arg == "--gallery") {
      steps.push_back({Kind::show_gallery, {}});
      recognised = true;
    } else if (arg == "--settings") {
      steps.push_back({Kind::run_action, "settings"});
      recognised = true;
    } else if (arg == "--annotate") {
      // The next argument is taken as the target whatever it is, so in "--annotate --gallery" the
      // text "--gallery" becomes the id.
      steps.push_back({Kind::annotate, i + 1 < args.size() ? args[++i] : std::string("last")});
      recognised = true;
    }
  }
  if (!recognised) steps.push_back({Kind::show_gallery, {}});
  return steps;
}

void handle_args(const App& app, const std::vector<std::string>& args) {
  for (const CommandLineStep& step : parse_command_line(args)) {
    switch (step.kind) {
      case CommandLineStep::Kind::show_helper:
        show_helper(app);
        break;
      case CommandLineStep::Kind::run_action:
        run_action(app, step.value);
        break;
      case CommandLineStep::Kind::show_gallery:
        show_gallery(app);
        break;
      case CommandLineStep::Kind::annotate:
        if (std::optional<std::string> id = annotate_target(app, step.value)) {
          show_gallery(app);
          (void)open_editor(app, *id);
        }
        break;
    }
  }
}

void single_instance_callback(const App& app, std::vector<std::string> args) {
  // handle_args skips the program's path; the service does not carry it.
  args.insert(args.begin(), "tilora");
  handle_args(app, args);
}

}  // namespace tilora
