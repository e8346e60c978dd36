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

// Keys known by a name of their own: the accelerator notation's spellings, then the code names
// the settings page's recorder writes for keys beyond them. Keys the recorder can name but this
// list leaves out (the context menu key, the Japanese and Korean input keys, the second
// backslash of ISO keyboards, the browser and launcher keys) stay unknown, hence "invalid".
// A single character is never looked up here: it names the key that types it.
constexpr NamedKey kNamedKeys[] = {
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

// The one character a token is made of, or none when it holds more or less than one, is not
// UTF-8, or is a control or space character (no key is named by those).
std::optional<char32_t> single_character(std::string_view token) {
  if (token.empty() || token.size() > 4) return std::nullopt;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(token[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    length = 1;
    c = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (token.size() != length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode.
  if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return std::nullopt;
  }
  if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return std::nullopt;
  return c;
}

// A character's upper case where a simple one exists (ASCII and Latin-1 letters), so "s" and
// "S", "ù" and "Ù" read as one key. The backend compares other letters without regard to case.
// `token` is the character's own UTF-8 form.
std::string label_text(std::string_view token, char32_t c) {
  std::string out(token);
  if (c >= 'a' && c <= 'z') {
    out[0] = static_cast<char>(out[0] - 0x20);
  } else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
    // U+00E0 to U+00FE are C3 A0 to C3 BE; their capitals, C3 80 to C3 9E.
    out[1] = static_cast<char>(out[1] - 0x20);
  }
  return out;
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
    const std::optional<char32_t> character = single_character(token);
    const std::optional<std::string> key =
        character ? std::optional<std::string>(label_text(token, *character)) : key_code_of(name);
    if (!key) return err("raccourci invalide : touche inconnue « " + std::string(token) + " »");
    if (have_key) {
      return err("raccourci invalide : une seule touche est permise, « " + std::string(token) +
                 " » en est une deuxième");
    }
    hotkey.key = *key;
    have_key = true;
  }
  if (!have_key) return err("raccourci invalide : aucune touche dans « " + std::string(text) + " »");
  return hotkey;
}

}  // namespace tilora
