#include "app/shortcuts.h"

#include <cstdio>
#include <map>

#include "app/accelerator.h"
#include "app/actions.h"
#include "commands/events.h"
#include "flow/app.h"

namespace tilora {
namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 sequence at `at`; `length` gets its size. Invalid bytes count as one
// non-space character, which is all trimming needs to know.
char32_t decode_at(std::string_view text, size_t at, size_t& length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t size = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (size == 0 || at + size > text.size()) {
    length = 1;
    return 0xFFFD;
  }
  char32_t c = size == 1 ? lead : lead & (0x7F >> size);
  for (size_t i = 1; i < size; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      length = 1;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  length = size;
  return c;
}

// Trims Unicode white space from both ends, as a text trim does.
std::string trim_unicode(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t length = 0;
    if (!is_unicode_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  size_t end = begin;  // the end of the last non-space character seen
  for (size_t at = begin; at < text.size();) {
    size_t length = 0;
    const char32_t c = decode_at(text, at, length);
    at += length;
    if (!is_unicode_space(c)) end = at;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::string shortcut_error_line(const ShortcutError& error) {
  return "[tilora] raccourci non activé : " + error.keys + " (" + error.action + ") : " +
         error.detail + "\n";
}

std::vector<ShortcutError> register_shortcuts(const App& app) {
  GlobalHotkeys& hotkeys = app.platform().hotkeys();
  (void)hotkeys.unregister_all();

  AppState& state = app.state();
  std::map<std::string, std::string> shortcuts = state.settings.lock()->shortcuts;

  std::vector<ShortcutError> errors;
  // The table is emptied now and filled apart: when this runs on a worker that waits for the
  // main thread at each registration, a press arriving meanwhile must not wait for its lock.
  state.hotkey_actions.lock()->clear();
  std::map<uint32_t, std::string> actions;
  for (const auto& [action, accelerator] : shortcuts) {
    const std::string keys = trim_unicode(accelerator);
    if (keys.empty()) continue;
    Result<Hotkey> hotkey = parse_accelerator(keys);
    if (!hotkey.ok()) {
      errors.push_back({action, keys, "invalid", hotkey.error()});
      continue;
    }
    Result<uint32_t> id = hotkeys.register_hotkey(*hotkey);
    if (!id.ok()) {
      errors.push_back({action, keys, "taken", id.error()});
      continue;
    }
    actions[*id] = action;
  }
  *state.hotkey_actions.lock() = std::move(actions);

  for (const ShortcutError& error : errors) {
    std::fputs(shortcut_error_line(error).c_str(), stderr);
  }
  std::fflush(stderr);
  *state.shortcut_errors.lock() = errors;
  (void)app.platform().bridge().emit(kEventShortcutsStatus, shortcut_errors_to_json(errors));
  return errors;
}

void shortcut_handler(const App& app, uint32_t hotkey_id, HotkeyState state) {
  if (state == HotkeyState::Released) return;
  std::shared_ptr<AppState> app_state = app.platform().state().try_get<AppState>();
  if (!app_state) return;
  std::string action;
  {
    auto actions = app_state->hotkey_actions.lock();
    auto it = actions->find(hotkey_id);
    if (it == actions->end()) return;
    action = it->second;
  }
  run_action(app, action);
}

}  // namespace tilora
