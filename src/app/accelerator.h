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
// CmdOrCtrl and its three spellings meaning Ctrl), then exactly one key, in one of two forms:
// - one character ("S", "5", "Ù", ",", "ß"): the key that types it on the user's keyboard
//   layout, so "Ctrl+Alt+A" is the key labelled A on AZERTY as on QWERTY. It comes back upper
//   case where a simple upper case exists ("s" gives "S", "ù" gives "Ù").
// - a name: a place on the keyboard as its W3C `code` names it, whatever the layout prints on
//   it ("Quote" is the key right of L on a US keyboard, labelled ù on AZERTY; "KeyQ", "Digit5",
//   "F5", "ArrowUp", "Space", "Numpad1", "BracketLeft" ...), also "Up"/"Down"/"Left"/"Right",
//   "Num5", "Esc", "PauseBreak", the "Num…" keypad operators and "Volume…" for the audio keys.
//   Case-insensitive; it comes back under its canonical code name ("KeyS", "Numpad5",
//   "AudioVolumeUp").
// White space around each token is ignored. Error: a French text naming the fault. Any thread.
Result<Hotkey> parse_accelerator(std::string_view text);

// Every canonical code name parse_accelerator can give, each once: the places a hotkey backend
// must be able to register (characters are looked up on the layout instead). Any thread.
const std::vector<std::string>& accelerator_key_codes();

}  // namespace tilora
