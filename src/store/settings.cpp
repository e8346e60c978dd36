/*
 * Converts the settings record to and from JSON, loads it at start-up and writes it back. Reading
 * starts from default_settings and overwrites only the keys present, each key found in kFieldNames
 * by its index in the Field enum. load_settings_from then merges the default shortcuts and clamps
 * the numbers, whatever the parse gave. Writing renders the whole text with write_settings_json
 * and hands it to replace_file_durably. The name tables must keep the order of the enums that
 * index them: Theme, HelperStyle and Field.
 */
#include "store/settings.h"

#include <algorithm>
#include <array>

#include "common/durable_file.h"
#include "common/paths.h"
#include "common/user_dirs.h"
#include "store/dirs.h"

namespace tilora {
namespace {

// Indexed by the numeric value of Theme, so the order must stay system 0, light 1, dark 2; the
// same holds for kHelperStyleNames and HelperStyle.
constexpr std::array<std::string_view, 3> kThemeNames = {"system", "light", "dark"};
constexpr std::array<std::string_view, 2> kHelperStyleNames = {"palette", "wheel"};

// Each enumerator is both the index of its key in kFieldNames and the bit number in the `seen`
// mask of settings_from_json; twelve fields fit in a uint32_t.
enum Field { kTheme, kHelperStyle, kShortcuts, kDelaySeconds, kCopyAfterCapture, kNotifyAfterCapture,
             kLaunchAtStartup, kCapturesDir, kCheckUpdates, kLoupeSize, kLoupeZoom, kCleanupDays };
constexpr std::array<std::string_view, 12> kFieldNames = {
    "theme", "helperStyle", "shortcuts", "delaySeconds", "copyAfterCapture", "notifyAfterCapture",
    "launchAtStartup", "capturesDir", "checkUpdates", "loupeSize", "loupeZoom", "cleanupDays"};

// Returns the position of the string in `names`, which `assign` casts to the enum: "dark" in
// kThemeNames gives 2, which becomes Theme::dark. A non-string is a type error, and an unlisted
// string reports `expected`.
template <size_t N>
Result<uint8_t> read_variant(const json::Value& v, const std::array<std::string_view, N>& names,
                             std::string_view expected) {
  if (!v.is_string()) return Error{json::invalid_type(v, "variant identifier")};
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == v.as_string()) return static_cast<uint8_t>(i);
  }
  return Error{"unknown variant `" + v.as_string() + "`, expected " + std::string(expected)};
}

// The first non-string value stops the read with its error, and the map built so far is dropped.
Result<std::map<std::string, std::string>> read_shortcuts(const json::Value& v) {
  if (!v.is_object()) return Error{json::invalid_type(v, "a map")};
  std::map<std::string, std::string> map;
  for (const json::Member& member : v.as_object()) {
    auto accelerator = json::read_string(member.value);
    if (!accelerator) return std::move(accelerator).take_error();
    map.insert_or_assign(member.key, std::move(*accelerator));  // the later value wins
  }
  return map;
}

// A failed read returns its error and leaves the field untouched; a successful one is cast to the
// field's type, such as a read_variant index to an enum.
template <class T, class F>
Status assign(T& field, Result<F> read) {
  if (!read) return std::move(read).take_error();
  field = static_cast<T>(*read);
  return ok_status();
}

}  // namespace

// There is no range check, so a value outside the declared enumerators would index past the table.
std::string_view theme_name(Theme theme) { return kThemeNames[static_cast<size_t>(theme)]; }
std::string_view helper_style_name(HelperStyle style) { return kHelperStyleNames[static_cast<size_t>(style)]; }

Settings default_settings() {
  Settings s;
  s.shortcuts = {
      {"helper", "Ctrl+Alt+Space"}, {"zone", "Ctrl+Alt+S"},   {"window", "Ctrl+Alt+A"},
      {"screen", "Ctrl+Alt+W"},     {"repeat", "Ctrl+Alt+R"}, {"gallery", "Ctrl+Alt+G"},
  };
  return s;
}

Status write_settings_json(json::Writer& out, const Settings& s) {
  out.begin_object();
  out.key("theme");
  out.string(theme_name(s.theme));
  out.key("helperStyle");
  out.string(helper_style_name(s.helperStyle));
  out.key("shortcuts");
  out.begin_object();
  for (const auto& [action, accelerator] : s.shortcuts) {
    out.key(action);
    out.string(accelerator);
  }
  out.end_object();
  out.key("delaySeconds");
  out.unsigned_integer(s.delaySeconds);
  out.key("copyAfterCapture");
  out.boolean(s.copyAfterCapture);
  out.key("notifyAfterCapture");
  out.boolean(s.notifyAfterCapture);
  out.key("launchAtStartup");
  out.boolean(s.launchAtStartup);
  out.key("capturesDir");
  // An unset folder is written as null, which settings_from_json reads back as reset. If out.path
  // fails, the error returns with the object left open, and write_settings_file_at then writes
  // nothing.
  if (s.capturesDir) {
    TILORA_TRY(out.path(*s.capturesDir));
  } else {
    out.null();
  }
  out.key("checkUpdates");
  out.boolean(s.checkUpdates);
  out.key("loupeSize");
  out.unsigned_integer(s.loupeSize);
  out.key("loupeZoom");
  out.unsigned_integer(s.loupeZoom);
  out.key("cleanupDays");
  out.unsigned_integer(s.cleanupDays);
  out.end_object();
  return ok_status();
}

Result<Settings> settings_from_json(const json::Value& value) {
  if (!value.is_object()) return Error{json::invalid_type(value, "struct Settings")};
  Settings s = default_settings();
  // Each known key sets its Field bit, so a second "theme" finds bit 0 already set and fails, even
  // when both values agree.
  uint32_t seen = 0;
  for (const json::Member& member : value.as_object()) {
    int field = -1;
    // The loop has no break, but the names are distinct, so at most one index matches.
    for (size_t i = 0; i < kFieldNames.size(); ++i) {
      if (kFieldNames[i] == member.key) field = static_cast<int>(i);
    }
    if (field < 0) continue;
    const uint32_t bit = uint32_t{1} << field;
    if (seen & bit) return Error{json::duplicate_field(member.key)};
    seen |= bit;
    const json::Value& v = member.value;
    Status status;
    switch (field) {
      case kTheme: status = assign(s.theme, read_variant(v, kThemeNames, "one of `system`, `light`, `dark`")); break;
      case kHelperStyle: status = assign(s.helperStyle, read_variant(v, kHelperStyleNames, "`palette` or `wheel`")); break;
      case kShortcuts: status = assign(s.shortcuts, read_shortcuts(v)); break;
      case kDelaySeconds: status = assign(s.delaySeconds, json::read_u64(v)); break;
      case kCopyAfterCapture: status = assign(s.copyAfterCapture, json::read_bool(v)); break;
      case kNotifyAfterCapture: status = assign(s.notifyAfterCapture, json::read_bool(v)); break;
      case kLaunchAtStartup: status = assign(s.launchAtStartup, json::read_bool(v)); break;
      case kCapturesDir:
        // A string is taken as it stands, with no check that the folder exists or can hold
        // captures.
        if (v.is_null()) {
          s.capturesDir.reset();
        } else if (v.is_string()) {
          s.capturesDir = std::filesystem::path(v.as_string());
        } else {
          status = Error{json::invalid_type(v, "path string")};
        }
        break;
      case kCheckUpdates: status = assign(s.checkUpdates, json::read_bool(v)); break;
      case kLoupeSize: status = assign(s.loupeSize, json::read_u32(v)); break;
      case kLoupeZoom: status = assign(s.loupeZoom, json::read_u32(v)); break;
      case kCleanupDays: status = assign(s.cleanupDays, json::read_u32(v)); break;
    }
    // The first bad field fails the whole record, and fields assigned before it are discarded with
    // `s`.
    if (!status) return std::move(status).take_error();
  }
  return s;
}

Result<Settings> parse_settings(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::move(value).take_error();
  return settings_from_json(*value);
}

std::optional<std::filesystem::path> settings_path() {
  auto dir = app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / "settings.json";
}

// try_emplace adds only the missing actions, so a user's entry is kept, including an empty
// accelerator.
void merge_default_shortcuts(Settings& settings) {
  for (const auto& [action, accelerator] : default_settings().shortcuts) {
    settings.shortcuts.try_emplace(action, accelerator);
  }
}

// For example, delaySeconds 0 becomes 1 and 45 becomes 30; loupeSize 0 is kept, 40 becomes 60 and
// 500 becomes 320; loupeZoom 1 becomes 2; cleanupDays 4000 becomes 3650.
void clamp_settings(Settings& s) {
  if (s.delaySeconds == 0) s.delaySeconds = 1;
  if (s.delaySeconds > 30) s.delaySeconds = 30;
  if (s.loupeSize != 0) s.loupeSize = std::clamp<uint32_t>(s.loupeSize, 60, 320);
  s.loupeZoom = std::clamp<uint32_t>(s.loupeZoom, 2, 20);
  if (s.cleanupDays > 3650) s.cleanupDays = 3650;
}

Settings load_settings() { return load_settings_from(settings_path()); }

// A missing file, a read error, invalid UTF-8 or a parse error all fall back silently to the
// defaults. The merge and the clamp run in every case.
Settings load_settings_from(const std::optional<std::filesystem::path>& path) {
  Settings settings = default_settings();
  if (path) {
    auto text = read_file(*path);
    if (text && is_valid_utf8(*text)) {
      if (auto parsed = parse_settings(*text)) settings = std::move(*parsed);
    }
  }
  merge_default_shortcuts(settings);
  clamp_settings(settings);
  return settings;
}

Status write_settings_file(const Settings& settings) { return write_settings_file_at(settings_path(), settings); }

Status write_settings_file_at(const std::optional<std::filesystem::path>& path, const Settings& settings) {
  if (!path) return Error{"dossier de configuration introuvable"};
  // Skipped when the path has no parent or an empty one, as for a bare "settings.json". The folder
  // is created before the text is rendered, so a render error can still leave a new folder behind.
  if (auto folder = parent_folder(*path); folder && !folder->empty()) {
    TILORA_TRY(ensure_dir(*folder, FileAccess::owner_only));
  }
  std::string text;
  json::Writer out(text, json::Writer::Style::pretty);
  TILORA_TRY(write_settings_json(out, settings));
  return replace_file_durably(*path, text, kPrivateFileMode);
}

void apply_theme(const ThemeApplier& set_theme, Theme theme) {
  if (!set_theme) return;
  // Theme::system becomes nullopt, leaving the platform to follow the system; an empty applier
  // does nothing.
  set_theme(theme == Theme::system ? std::nullopt : std::optional<Theme>(theme));
}

}  // namespace tilora
