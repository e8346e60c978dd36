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
    if (captures.empty()) return std::nullopt;
    return captures.front().id;
  }
  std::optional<Capture> capture = store.get(target);
  if (!capture) return std::nullopt;
  return capture->id;
}

}  // namespace

void handle_args(const App& app, const std::vector<std::string>& args) {
  bool recognised = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--helper") {
      show_helper(app);
      recognised = true;
    } else if (arg == "--hidden") {
      recognised = true;
    } else if (arg == "--capture") {
      if (i + 1 < args.size()) {
        run_action(app, args[++i]);
        recognised = true;
      }
    } else if (arg == "--gallery") {
      show_gallery(app);
      recognised = true;
    } else if (arg == "--settings") {
      run_action(app, "settings");
      recognised = true;
    } else if (arg == "--annotate") {
      const std::string target = i + 1 < args.size() ? args[++i] : std::string("last");
      if (std::optional<std::string> id = annotate_target(app, target)) {
        show_gallery(app);
        (void)open_editor(app, *id);
      }
      recognised = true;
    }
  }
  if (!recognised) show_gallery(app);
}

void single_instance_callback(const App& app, std::vector<std::string> args) {
  // handle_args skips the program's path; the service does not carry it.
  args.insert(args.begin(), "tilora");
  handle_args(app, args);
}

}  // namespace tilora
