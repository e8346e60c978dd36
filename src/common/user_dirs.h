// Per-user folders of the application, resolved the XDG way: the settings in the configuration
// folder, the library under the data folder, new captures under the user's Pictures folder.
#pragma once

#include <filesystem>
#include <optional>

#include "common/result.h"

namespace tilora {

// $XDG_CONFIG_HOME/<identifier>, else ~/.config/<identifier>. Nothing is created.
// Error (French) when neither variable gives an absolute folder. Any thread.
Result<std::filesystem::path> app_config_dir();

// $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>. Nothing is created.
// Error (French) when neither variable gives an absolute folder. Any thread.
Result<std::filesystem::path> app_data_dir();

// The capture library's folder inside the data folder: its index, and by default its captures.
inline constexpr const char* kLibraryFolderName = "captures";

// app_data_dir() / kLibraryFolderName. Nothing is created. Error as app_data_dir's. Any thread.
Result<std::filesystem::path> library_dir();

// $XDG_CACHE_HOME, else ~/.cache: the user's own cache folder (not the application's
// sub-folder). Nothing is created. Error (French) when neither variable gives an absolute
// folder. Any thread.
Result<std::filesystem::path> user_cache_dir();

// The user's Pictures folder as XDG_PICTURES_DIR of the user-dirs file
// ($XDG_CONFIG_HOME/user-dirs.dirs) names it, or none when the file or the entry is missing.
// Any thread.
std::optional<std::filesystem::path> pictures_dir();

}  // namespace tilora
