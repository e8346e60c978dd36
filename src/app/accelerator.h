// Accelerator texts as the settings store them ("Ctrl+Alt+S") turned into the hotkeys the
// global hotkey service registers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/services.h"

namespace tilora {

// Parses "modifier+…+key": modifiers first (Ctrl/Control, Alt/Option, Shift, Super/Cmd/Command,
// CmdOrCtrl and its three spellings meaning Ctrl), then exactly one key named by its W3C `code`
// ("KeyS", "Digit5", "F5", "ArrowUp", "Space", "Numpad1", "BracketLeft" ...), also "S", "5",
// "Up"/"Down"/"Left"/"Right", the punctuation characters themselves ("[", "/" ...), "Num5",
// "Esc", "PauseBreak", the "Num…" keypad operators and "Volume…" for the audio keys.
// Case-insensitive; white space around each token is ignored. The key comes back under its
// canonical code name ("KeyS", "Numpad5", "AudioVolumeUp"). Error: a French text naming the
// fault. Any thread.
Result<Hotkey> parse_accelerator(std::string_view text);

// Every canonical code name parse_accelerator can give, each once: what a hotkey backend must be
// able to register. Any thread.
const std::vector<std::string>& accelerator_key_codes();

}  // namespace tilora
