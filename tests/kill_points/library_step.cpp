// Runs one library operation in a process of its own, so that a test can kill it (or fail one of
// its system calls) at a chosen step with strace and then load the library as the next start.
//   library_step save <data> <pictures> <id> <png file>    annotated save, document {"step":1}
//   library_step revert <data> <pictures> <id>
//   library_step settings <data> <pictures> <target>   the settings' captures folder changed from
//                                                      the default one to <target>, captures moved
//   library_step flush <data> <pictures> <configured folder>
//   library_step capture <data> <pictures> [<configured folder>]   a new 64 x 48 capture
// Exit status: 0 when the operation succeeded, 1 when it failed (the text on standard error),
// 2 for a wrong command line or a library that cannot be loaded.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/image_commands.h"
#include "commands/settings_commands.h"
#include "commands/shortcut_registrar.h"
#include "common/durable_file.h"
#include "common/test_images.h"
#include "flow/app.h"
#include "flow/app_state.h"
#include "flow/save_capture.h"
#include "platform/fake/fake_platform.h"
#include "store/store.h"

namespace {

using namespace tilora;
namespace fs = std::filesystem;

int report(const Status& status) {
  if (status) return 0;
  std::fprintf(stderr, "%s\n", status.error().c_str());
  return 1;
}

std::vector<uint8_t> annotated_body(const std::string& document, const std::string& png) {
  const auto n = static_cast<uint32_t>(document.size());
  std::vector<uint8_t> body{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                            static_cast<uint8_t>(n >> 24)};
  body.insert(body.end(), document.begin(), document.end());
  body.insert(body.end(), png.begin(), png.end());
  return body;
}

class NoShortcuts final : public ShortcutRegistrar {
 public:
  std::vector<ShortcutError> register_shortcuts(const App&) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3) return 2;
  const std::string& op = args[0];
  std::optional<fs::path> configured;
  if ((op == "flush" || op == "capture") && args.size() == 4) configured = fs::path(args[3]);
  auto loaded = Store::load_in(Result<fs::path>(fs::path(args[1])), fs::path(args[2]), configured);
  if (!loaded) {
    std::fprintf(stderr, "%s\n", loaded.error().c_str());
    return 2;
  }
  Store& store = **loaded;
  // The test folders lie on no share: the machine's mount tables are left out.
  store.mounts().set_sources({"/nonexistent/fstab", "/nonexistent/mountinfo"});
  FakePlatform platform;
  App app(platform);

  if (op == "save" && args.size() == 5) {
    auto png = read_file(args[4]);
    if (!png) return 2;
    CommandCall call;
    call.name = "save_annotated";
    call.body = annotated_body(R"({"step":1})", *png);
    call.headers["capture-id"] = args[3];
    auto saved = commands::save_annotated(app, store, call);
    return report(saved ? ok_status() : Status(Error{saved.error()}));
  }
  if (op == "revert" && args.size() == 4) {
    auto reverted = commands::revert_capture(app, store, args[3]);
    return report(reverted ? ok_status() : Status(Error{reverted.error()}));
  }
  if (op == "capture" && (args.size() == 3 || args.size() == 4)) {
    Settings settings = default_settings();
    settings.copyAfterCapture = false;
    settings.notifyAfterCapture = false;
    platform.state().manage(*loaded);
    platform.state().manage(std::make_shared<AppState>(settings));
    return report(save_capture(app, solid(64, 48, 90), CaptureMode::screen));
  }
  if (op == "settings" && args.size() == 4) {
    auto state = std::make_shared<AppState>(default_settings());
    platform.state().manage(*loaded);
    platform.state().manage(state);
    platform.state().manage<ShortcutRegistrar>(std::make_shared<NoShortcuts>());
    Settings settings = default_settings();
    settings.capturesDir = fs::path(args[3]);
    auto saved = commands::save_settings(app, *state, store, settings, /*move_captures=*/true);
    return report(saved ? ok_status() : Status(Error{saved.error()}));
  }
  if (op == "flush" && args.size() == 4) {
    store.flush_pending();
    return 0;
  }
  return 2;
}
