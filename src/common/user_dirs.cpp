/*
 * Finds the per-user folders of the XDG base-directory rules and reads the pictures folder from
 * the user-dirs file. absolute_env feeds base_dir, which the app folder functions build on;
 * pictures_dir scans the lines and hands each value to user_dir_value. Our own errors are French
 * texts.
 */
#include "common/user_dirs.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "common/app_identity.h"
#include "common/durable_file.h"

namespace tilora {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // Unset, empty and relative values count as absent.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// An XDG base folder: the variable when it holds an absolute path (the XDG rule: relative
// values are ignored), else the fallback under the home folder.
std::optional<std::filesystem::path> base_dir(const char* variable, const char* home_relative) {
  if (auto dir = absolute_env(variable)) return dir;
  if (auto home = absolute_env("HOME")) return *home / home_relative;
  return std::nullopt;
}

// Reads the quoted value of one user-dirs line: "$HOME/sub", "$HOME" or an absolute path,
// with backslash escapes. None for any other shape.
std::optional<std::filesystem::path> user_dir_value(std::string_view quoted, const std::filesystem::path& home) {
  if (quoted.empty() || quoted.front() != '"') return std::nullopt;
  quoted.remove_prefix(1);
  bool relative_to_home = false;
  if (quoted.substr(0, 5) == "$HOME") {
    const std::string_view rest = quoted.substr(5);
    // "$HOME" must be followed by a slash or the closing quote: "$HOMEX" is refused, while
    // "\"$HOME\"" means the home folder itself.
    if (!rest.empty() && (rest.front() == '/' || rest.front() == '"')) {
      relative_to_home = true;
      quoted.remove_prefix(5);
    } else {
      return std::nullopt;
    }
  } else if (quoted.empty() || quoted.front() != '/') {
    return std::nullopt;
  }
  std::string text;
  for (size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    // Text after the closing quote is ignored; without a closing quote the rest of the line is
    // taken.
    if (c == '"') break;
    // A backslash that is the last character is kept as it is.
    if (c == '\\' && i + 1 < quoted.size()) {
      text += quoted[++i];
      continue;
    }
    text += c;
  }
  if (!relative_to_home) return std::filesystem::path(text);
  while (!text.empty() && text.front() == '/') text.erase(0, 1);
  // Example: "\"$HOME/Images\"" gives text "/Images", which is stripped to "Images", giving
  // home/"Images"; "\"$HOME/\"" gives the home folder.
  return text.empty() ? home : home / text;
}

}  // namespace

Result<std::filesystem::path> app_config_dir() {
  if (auto base = base_dir("XDG_CONFIG_HOME", ".config")) return *base / kAppIdentifier;
  return Error{"dossier de configuration introuvable"};
}

Result<std::filesystem::path> user_cache_dir() {
  if (auto base = base_dir("XDG_CACHE_HOME", ".cache")) return *base;
  return Error{"dossier de cache introuvable"};
}

Result<std::filesystem::path> app_data_dir() {
  if (auto base = base_dir("XDG_DATA_HOME", ".local/share")) return *base / kAppIdentifier;
  return Error{"dossier de données introuvable"};
}

Result<std::filesystem::path> library_dir() {
  Result<std::filesystem::path> data = app_data_dir();
  // The data folder's error is passed on unchanged.
  if (!data) return data;
  return *data / kLibraryFolderName;
}

std::optional<std::filesystem::path> pictures_dir() {
  const auto home = absolute_env("HOME");
  const auto config = base_dir("XDG_CONFIG_HOME", ".config");
  // Both are needed: HOME resolves "$HOME" values and the config folder locates the file.
  if (!home || !config) return std::nullopt;
  auto text = read_file(*config / "user-dirs.dirs");
  // A missing or unreadable file gives no pictures folder, not an error.
  if (!text) return std::nullopt;
  std::optional<std::filesystem::path> found;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string_view rest = line;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    constexpr std::string_view kKey = "XDG_PICTURES_DIR";
    // A longer key such as "XDG_PICTURES_DIRX" passes this prefix test but is dropped below,
    // because it has no '=' after the key.
    if (rest.substr(0, kKey.size()) != kKey) continue;
    rest.remove_prefix(kKey.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') continue;
    rest.remove_prefix(1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    // A later line overrides an earlier one, as in the shell that the file is written for.
    if (auto dir = user_dir_value(rest, *home)) found = std::move(dir);
  }
  // None when no line holds a value of an accepted shape.
  return found;
}

}  // namespace tilora
