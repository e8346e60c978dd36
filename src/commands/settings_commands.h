// The settings panel's commands: read the settings with facts about the captures folder, save
// and apply new settings, the shortcut failures, and the folder picker.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "store/settings.h"

namespace tilora {
class App;
class Store;
struct AppState;
}  // namespace tilora

namespace tilora::commands {

inline constexpr const char* kFolderDialogTitle = "Dossier des captures Tilora";
inline constexpr const char* kCannotWritePrefix = "impossible d'écrire dans ";
inline constexpr const char* kStartAtLoginPrefix = "Lancement au démarrage : ";
inline constexpr const char* kProbeFileName = ".tilora-test";

// The twelve settings keys (start at login as the system has it, the folder in use) and
// defaultCapturesDir, capturesDirAvailable, pendingCount, captureCount, compact.
// May create the captures folder. Error: the JSON writer's text. Main thread.
Result<std::string> get_settings(const App& app, AppState& state, Store& store);

// Applies and stores `settings` (steps in a fixed order; what earlier steps did stays when a
// later one fails, except that a move of the captures that fails changes no folder). The
// pending captures are flushed once the settings file names the captures folder.
// Reply: {"errors","shortcutErrors","moved","cleaned"}, compact.
// One call at a time in the process. Runtime worker thread, never the main thread.
Result<std::string> save_settings(const App& app, AppState& state, Store& store, Settings settings,
                                  bool move_captures);

// The failures of the latest shortcut registration, compact JSON. Any thread.
std::string shortcut_errors(AppState& state);

// Shows the folder dialog; `done` runs on the main thread with the chosen folder as text, or
// none. Any thread; returns at once.
void pick_folder(const App& app, const std::optional<std::string>& start,
                 std::function<void(std::optional<std::string>)> done);

}  // namespace tilora::commands
