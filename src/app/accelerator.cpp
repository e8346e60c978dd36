#include "app/accelerator.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tilora {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

std::optional<uint32_t> modifier_of(const std::string& name) {
  static const std::array<std::pair<std::string_view, uint32_t>, 12> kModifiers = {{
      {"ctrl", kModCtrl},
      {"control", kModCtrl},
      {"cmdorctrl", kModCtrl},
      {"cmdorcontrol", kModCtrl},
      {"commandorctrl", kModCtrl},
      {"commandorcontrol", kModCtrl},
      {"alt", kModAlt},
      {"option", kModAlt},
      {"shift", kModShift},
      {"super", kModSuper},
      {"cmd", kModSuper},
      {"command", kModSuper},
  }};
  for (const auto& [known, bit] : kModifiers) {
    if (name == known) return bit;
  }
  return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct NamedKey {
  std::string_view name;  // lower case, as the token is compared
  std::string_view code;  // canonical code name
};

// Keys known by a name of their own: the accelerator notation's spellings first, then the code
// names the settings page's recorder writes for keys beyond them. Keys the recorder can name but
// this list leaves out (the context menu key, the Japanese and Korean input keys, the second
// backslash of ISO keyboards, the browser and launcher keys) stay unknown, hence "invalid".
constexpr NamedKey kNamedKeys[] = {
    {"`", "Backquote"},
    {"\\", "Backslash"},
    {"[", "BracketLeft"},
    {"]", "BracketRight"},
    {",", "Comma"},
    {"=", "Equal"},
    {"-", "Minus"},
    {".", "Period"},
    {"'", "Quote"},
    {";", "Semicolon"},
    {"/", "Slash"},
    {"backquote", "Backquote"},
    {"backslash", "Backslash"},
    {"bracketleft", "BracketLeft"},
    {"bracketright", "BracketRight"},
    {"comma", "Comma"},
    {"equal", "Equal"},
    {"minus", "Minus"},
    {"period", "Period"},
    {"quote", "Quote"},
    {"semicolon", "Semicolon"},
    {"slash", "Slash"},
    {"up", "ArrowUp"},
    {"arrowup", "ArrowUp"},
    {"down", "ArrowDown"},
    {"arrowdown", "ArrowDown"},
    {"left", "ArrowLeft"},
    {"arrowleft", "ArrowLeft"},
    {"right", "ArrowRight"},
    {"arrowright", "ArrowRight"},
    {"tab", "Tab"},
    {"end", "End"},
    {"home", "Home"},
    {"enter", "Enter"},
    {"space", "Space"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"capslock", "CapsLock"},
    {"numlock", "NumLock"},
    {"scrolllock", "ScrollLock"},
    {"printscreen", "PrintScreen"},
    {"backspace", "Backspace"},
    {"esc", "Escape"},
    {"escape", "Escape"},
    {"pause", "Pause"},
    {"pausebreak", "Pause"},
    {"numadd", "NumpadAdd"},
    {"numplus", "NumpadAdd"},
    {"numpadadd", "NumpadAdd"},
    {"numpadplus", "NumpadAdd"},
    {"numdecimal", "NumpadDecimal"},
    {"numpaddecimal", "NumpadDecimal"},
    {"numdivide", "NumpadDivide"},
    {"numpaddivide", "NumpadDivide"},
    {"numenter", "NumpadEnter"},
    {"numpadenter", "NumpadEnter"},
    {"numequal", "NumpadEqual"},
    {"numpadequal", "NumpadEqual"},
    {"nummultiply", "NumpadMultiply"},
    {"numpadmultiply", "NumpadMultiply"},
    {"numsubtract", "NumpadSubtract"},
    {"numpadsubtract", "NumpadSubtract"},
    {"volumeup", "AudioVolumeUp"},
    {"audiovolumeup", "AudioVolumeUp"},
    {"volumedown", "AudioVolumeDown"},
    {"audiovolumedown", "AudioVolumeDown"},
    {"volumemute", "AudioVolumeMute"},
    {"audiovolumemute", "AudioVolumeMute"},
    {"mediaplay", "MediaPlay"},
    {"mediapause", "MediaPause"},
    {"mediaplaypause", "MediaPlayPause"},
    {"mediastop", "MediaStop"},
    {"mediatracknext", "MediaTrackNext"},
    {"mediatrackprev", "MediaTrackPrevious"},
    {"mediatrackprevious", "MediaTrackPrevious"},
    // Further keys the recorder can name.
    {"osleft", "MetaLeft"},
    {"osright", "MetaRight"},
    {"metaleft", "MetaLeft"},
    {"metaright", "MetaRight"},
    {"numpadparenleft", "NumpadParenLeft"},
    {"numpadparenright", "NumpadParenRight"},
    {"help", "Help"},
    {"again", "Again"},
    {"props", "Props"},
    {"undo", "Undo"},
    {"select", "Select"},
    {"copy", "Copy"},
    {"open", "Open"},
    {"paste", "Paste"},
    {"find", "Find"},
    {"cut", "Cut"},
    {"eject", "Eject"},
    {"power", "Power"},
    {"sleep", "Sleep"},
    {"wakeup", "WakeUp"},
};

// The canonical code name of a key token (already lower-cased), or none for an unknown key.
std::optional<std::string> key_code_of(const std::string& name) {
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
    return std::string("Key") + static_cast<char>(name[0] - 'a' + 'A');
  }
  if (name.size() == 1 && is_digit(name[0])) return "Digit" + name;
  if (name.size() == 4 && name.starts_with("key") && name[3] >= 'a' && name[3] <= 'z') {
    return std::string("Key") + static_cast<char>(name[3] - 'a' + 'A');
  }
  if (name.size() == 6 && name.starts_with("digit") && is_digit(name[5])) {
    return "Digit" + name.substr(5);
  }
  if (name.size() == 7 && name.starts_with("numpad") && is_digit(name[6])) {
    return "Numpad" + name.substr(6);
  }
  if (name.size() == 4 && name.starts_with("num") && is_digit(name[3])) {
    return "Numpad" + name.substr(3);
  }
  if ((name.size() == 2 || name.size() == 3) && name[0] == 'f' && name[1] != '0' &&
      is_digit(name[1]) && (name.size() == 2 || is_digit(name[2]))) {
    const int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
    return std::nullopt;
  }
  for (const NamedKey& key : kNamedKeys) {
    if (name == key.name) return std::string(key.code);
  }
  return std::nullopt;
}

}  // namespace

const std::vector<std::string>& accelerator_key_codes() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> out;
    for (char c = 'A'; c <= 'Z'; ++c) out.push_back(std::string("Key") + c);
    for (char c = '0'; c <= '9'; ++c) out.push_back(std::string("Digit") + c);
    for (char c = '0'; c <= '9'; ++c) out.push_back(std::string("Numpad") + c);
    for (int n = 1; n <= 24; ++n) out.push_back("F" + std::to_string(n));
    for (const NamedKey& key : kNamedKeys) {
      if (std::find(out.begin(), out.end(), key.code) == out.end()) out.emplace_back(key.code);
    }
    return out;
  }();
  return codes;
}

Result<Hotkey> parse_accelerator(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t start = 0;
  while (true) {
    const size_t plus = text.find('+', start);
    tokens.push_back(trim_ascii_space(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }

  Hotkey hotkey;
  bool have_key = false;
  for (std::string_view token : tokens) {
    if (token.empty()) {
      return err("raccourci invalide : élément vide dans « " + std::string(text) + " »");
    }
    const std::string name = lower(token);
    if (const std::optional<uint32_t> bit = modifier_of(name)) {
      if (have_key) {
        return err("raccourci invalide : modificateur « " + std::string(token) +
                   " » après la touche");
      }
      hotkey.modifiers |= *bit;
      continue;
    }
    const std::optional<std::string> code = key_code_of(name);
    if (!code) return err("raccourci invalide : touche inconnue « " + std::string(token) + " »");
    if (have_key) {
      return err("raccourci invalide : une seule touche est permise, « " + std::string(token) +
                 " » en est une deuxième");
    }
    hotkey.code = *code;
    have_key = true;
  }
  if (!have_key) return err("raccourci invalide : aucune touche dans « " + std::string(text) + " »");
  return hotkey;
}

}  // namespace tilora
