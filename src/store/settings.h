// The user's settings: the record with its defaults, its JSON forms, the load at start-up
// (defaults for anything unusable, default shortcuts merged in, numbers clamped) and the
// write of "settings.json".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace tilora {

enum class Theme : uint8_t { system = 0, light = 1, dark = 2 };
enum class HelperStyle : uint8_t { palette = 0, wheel = 1 };

// The JSON texts. Any thread.
std::string_view theme_name(Theme theme);               // "system", "light", "dark"
std::string_view helper_style_name(HelperStyle style);  // "palette", "wheel"

struct Settings {
  Theme theme = Theme::system;
  HelperStyle helperStyle = HelperStyle::palette;
  // Action name to accelerator text, in ascending byte order of the action names. An empty
  // (after trimming) accelerator means "no shortcut" and stays in the map.
  std::map<std::string, std::string> shortcuts;
  uint64_t delaySeconds = 3;
  bool copyAfterCapture = false;
  bool notifyAfterCapture = true;
  bool launchAtStartup = false;
  std::optional<std::filesystem::path> capturesDir;
  bool checkUpdates = true;
  uint32_t loupeSize = 120;
  uint32_t loupeZoom = 8;
  uint32_t cleanupDays = 0;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The defaults with the six default shortcuts. Any thread.
Settings default_settings();

// Writes the record as a JSON object in the writer's style, keys in declared order.
// Error: "path contains invalid UTF-8 characters" for such a `capturesDir`. Any thread.
Status write_settings_json(json::Writer& out, const Settings& settings);

// Reads a record from a JSON object (the file's content or the argument of the settings
// command): unknown keys skipped, missing keys from the defaults, a repeated key an error
// (inside `shortcuts` the last value wins), integers strict. No merge and no clamping.
// Error: an English reader text. Any thread.
Result<Settings> settings_from_json(const json::Value& value);
// The same from the text of the file; nothing but JSON white space may surround the object.
Result<Settings> parse_settings(std::string_view text);

// <configuration folder>/settings.json, or none when that folder cannot be resolved. Any thread.
std::optional<std::filesystem::path> settings_path();

// The settings of "settings.json" (or the defaults when it is missing or unusable in any way),
// with the default shortcuts merged in and the numbers clamped. Reports nothing, writes
// nothing. Main thread, during setup.
Settings load_settings();
Settings load_settings_from(const std::optional<std::filesystem::path>& path);

// The loading steps after the read, exposed for the tests: add the default shortcuts that
// the record lacks, then clamp the numeric fields. Any thread.
void merge_default_shortcuts(Settings& settings);
void clamp_settings(Settings& settings);

// Writes "settings.json" (creating the configuration folder, mode 0700) through a temporary
// file flushed to disk before the rename, mode 0600. Errors: "dossier de configuration
// introuvable", "path contains invalid UTF-8 characters" (nothing touched), or the operating
// system's text. Runtime worker thread (the settings command).
Status write_settings_file(const Settings& settings);
Status write_settings_file_at(const std::optional<std::filesystem::path>& path, const Settings& settings);

// Sets the application's theme on every window: none (follow the system) for `system`, else
// light or dark. The platform side is injected so that this layer stays free of toolkit code.
using ThemeApplier = std::function<void(std::optional<Theme> forced)>;
// Failures are the setter's to drop. Main thread.
void apply_theme(const ThemeApplier& set_theme, Theme theme);

}  // namespace tilora
