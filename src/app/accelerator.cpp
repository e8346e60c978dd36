#include "app/accelerator.h"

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
  if ((name.size() == 2 || name.size() == 3) && name[0] == 'f' && name[1] != '0' &&
      is_digit(name[1]) && (name.size() == 2 || is_digit(name[2]))) {
    const int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
    return std::nullopt;
  }
  static const std::vector<std::string_view> kNamed = {
      "ArrowUp",       "ArrowDown",      "ArrowLeft",      "ArrowRight",    "Space",
      "Enter",         "Tab",            "Escape",         "Backspace",     "Delete",
      "Insert",        "Home",           "End",            "PageUp",        "PageDown",
      "PrintScreen",   "Pause",          "ContextMenu",    "Minus",         "Equal",
      "BracketLeft",   "BracketRight",   "Backslash",      "Semicolon",     "Quote",
      "Backquote",     "Comma",          "Period",         "Slash",         "IntlBackslash",
      "NumpadAdd",     "NumpadSubtract", "NumpadMultiply", "NumpadDivide",  "NumpadDecimal",
      "NumpadEnter",   "NumpadEqual",
  };
  for (std::string_view known : kNamed) {
    if (name == lower(known)) return std::string(known);
  }
  if (name == "up") return "ArrowUp";
  if (name == "down") return "ArrowDown";
  if (name == "left") return "ArrowLeft";
  if (name == "right") return "ArrowRight";
  return std::nullopt;
}

}  // namespace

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
