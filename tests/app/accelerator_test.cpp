/*
 * Tests of parse_accelerator, which turns a text such as "Ctrl+Alt+S" into a Hotkey holding a
 * modifier mask and a key name. The tests cover texts that must parse to a given result, texts
 * that must be refused with a message, and a full table of key tokens, each tried in three
 * spellings and checked against accelerator_key_codes. They also cover the key names the settings
 * recorder writes, which must parse, apart from a listed set that must be refused.
 */
#include "app/accelerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tilora {
namespace {

// One accepted text with the modifier mask and the key name it must produce.
struct Valid {
  const char* text;
  uint32_t modifiers;
  const char* key;
};

TEST(ParseAccelerator, AcceptsTheServiceNotation) {
  // The cases show the rules. Names are case-insensitive and spaces around tokens are ignored.
  // Control, Option, CmdOrCtrl and CommandOrControl are aliases. Super, Cmd and Command repeated
  // still give the single kModSuper bit. "Up" becomes "ArrowUp". A single character stays a
  // character, upper-cased in these cases for ù, ö and é but unchanged for ß, ÷ and ж.
  const Valid cases[] = {
      // A character names the key that types it; a name, a place on the keyboard.
      {"Ctrl+Alt+S", kModCtrl | kModAlt, "S"},
      {"ctrl+alt+s", kModCtrl | kModAlt, "S"},
      {"ctrl+alt+keys", kModCtrl | kModAlt, "KeyS"},
      {"  Ctrl + Shift +  W ", kModCtrl | kModShift, "W"},
      {"Control+Option+Digit5", kModCtrl | kModAlt, "Digit5"},
      {"CmdOrCtrl+5", kModCtrl, "5"},
      {"Ctrl+Alt+ù", kModCtrl | kModAlt, "Ù"},
      {"Ctrl+Alt+Ù", kModCtrl | kModAlt, "Ù"},
      {"Ctrl+Alt+Quote", kModCtrl | kModAlt, "Quote"},
      {"Ctrl+'", kModCtrl, "'"},
      {"Alt+,", kModAlt, ","},
      {"Ctrl+ß", kModCtrl, "ß"},  // no single upper-case letter
      {"Ctrl+ö", kModCtrl, "Ö"},
      {"Ctrl+é", kModCtrl, "É"},
      {"Ctrl+÷", kModCtrl, "÷"},  // Latin-1, but no letter
      {"Ctrl+€", kModCtrl, "€"},
      {"Ctrl+Alt+ж", kModCtrl | kModAlt, "ж"},
      {"Ctrl+\U0001F600", kModCtrl, "\U0001F600"},
      {"CommandOrControl+F5", kModCtrl, "F5"},
      {"Super+Cmd+Command+F24", kModSuper, "F24"},
      {"Alt+Up", kModAlt, "ArrowUp"},
      {"Shift+arrowleft", kModShift, "ArrowLeft"},
      {"Ctrl+Alt+Space", kModCtrl | kModAlt, "Space"},
      {"Ctrl+Numpad1", kModCtrl, "Numpad1"},
      {"Ctrl+BRACKETLEFT", kModCtrl, "BracketLeft"},
      {"PrintScreen", 0, "PrintScreen"},
  };
  // ASSERT_TRUE returns from the whole test, so the first refused text stops the remaining cases;
  // SCOPED_TRACE names which one it was.
  for (const Valid& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Hotkey> hotkey = parse_accelerator(c.text);
    ASSERT_TRUE(hotkey.ok()) << hotkey.error();
    EXPECT_EQ(*hotkey, (Hotkey{c.modifiers, c.key}));
  }
}

// These texts include a modifier after the key, two keys, an empty token ("Ctrl++S", "+S"),
// F-numbers outside 1 to 24, "Meta" (which is not accepted as a modifier), and character tokens
// that are not exactly one valid, printable, non-space UTF-8 character.
TEST(ParseAccelerator, RefusesMalformedTexts) {
  const char* cases[] = {
      "Ctrl+",          // ends with "+" and nothing after it
      "S+Ctrl",         // a key followed by a modifier
      "Ctrl+S+T",       // a second key
      "Ctrl+Frobnicate",  // a key the service does not know
      "Ctrl+Alt",       // no key at all
      "F0",  "F25", "Ctrl++S", "+S", "Meta+S", "Num10", "NumPlus5", "Volume",
      // A character token is one valid UTF-8 character, neither a control nor a space.
      "Ctrl+\xC3", "Ctrl+\xC3\xA9\xA9", "Ctrl+éé", "Ctrl+\xC0\xAF", "Ctrl+\xED\xA0\x80",
      "Ctrl+\xF4\x90\x80\x80", "Ctrl+\x01", "Ctrl+\x7F", "Ctrl+\xC2\xA0", "Ctrl+\xC2\x85",
  };
  // A refusal must also carry a non-empty message.
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    Result<Hotkey> hotkey = parse_accelerator(text);
    ASSERT_FALSE(hotkey.ok());
    EXPECT_FALSE(hotkey.error().empty());
  }
}

// Every key token of the notation, each with the key it names. Each is tried alone, after
// modifiers, and in upper and lower case.
TEST(ParseAccelerator, AcceptsEveryKeyNameOfTheNotation) {
  // Tokens are written upper case here; the loop below derives each lower-case spelling.
  std::vector<std::pair<std::string, std::string>> table = {
      {"`", "`"},  {"\\", "\\"}, {"[", "["}, {"]", "]"}, {",", ","}, {"=", "="},
      {"-", "-"},  {".", "."},   {"'", "'"}, {";", ";"}, {"/", "/"},
      {"UP", "ArrowUp"},       {"ARROWUP", "ArrowUp"},       {"DOWN", "ArrowDown"},
      {"ARROWDOWN", "ArrowDown"}, {"LEFT", "ArrowLeft"},     {"ARROWLEFT", "ArrowLeft"},
      {"RIGHT", "ArrowRight"}, {"ARROWRIGHT", "ArrowRight"},
      {"TAB", "Tab"},          {"END", "End"},               {"HOME", "Home"},
      {"ENTER", "Enter"},      {"SPACE", "Space"},           {"DELETE", "Delete"},
      {"INSERT", "Insert"},    {"PAGEUP", "PageUp"},         {"PAGEDOWN", "PageDown"},
      {"CAPSLOCK", "CapsLock"}, {"NUMLOCK", "NumLock"},      {"SCROLLLOCK", "ScrollLock"},
      {"PRINTSCREEN", "PrintScreen"}, {"BACKSPACE", "Backspace"},
      {"ESC", "Escape"},       {"ESCAPE", "Escape"},         {"PAUSE", "Pause"},
      {"PAUSEBREAK", "Pause"},
      {"BACKQUOTE", "Backquote"}, {"BACKSLASH", "Backslash"}, {"BRACKETLEFT", "BracketLeft"},
      {"BRACKETRIGHT", "BracketRight"}, {"COMMA", "Comma"},  {"EQUAL", "Equal"},
      {"MINUS", "Minus"},      {"PERIOD", "Period"},         {"QUOTE", "Quote"},
      {"SEMICOLON", "Semicolon"}, {"SLASH", "Slash"},
      {"NUMADD", "NumpadAdd"}, {"NUMPLUS", "NumpadAdd"},     {"NUMPADADD", "NumpadAdd"},
      {"NUMPADPLUS", "NumpadAdd"}, {"NUMDECIMAL", "NumpadDecimal"},
      {"NUMPADDECIMAL", "NumpadDecimal"}, {"NUMDIVIDE", "NumpadDivide"},
      {"NUMPADDIVIDE", "NumpadDivide"}, {"NUMENTER", "NumpadEnter"},
      {"NUMPADENTER", "NumpadEnter"}, {"NUMEQUAL", "NumpadEqual"},
      {"NUMPADEQUAL", "NumpadEqual"}, {"NUMMULTIPLY", "NumpadMultiply"},
      {"NUMPADMULTIPLY", "NumpadMultiply"}, {"NUMSUBTRACT", "NumpadSubtract"},
      {"NUMPADSUBTRACT", "NumpadSubtract"},
      {"VOLUMEUP", "AudioVolumeUp"}, {"AUDIOVOLUMEUP", "AudioVolumeUp"},
      {"VOLUMEDOWN", "AudioVolumeDown"}, {"AUDIOVOLUMEDOWN", "AudioVolumeDown"},
      {"VOLUMEMUTE", "AudioVolumeMute"}, {"AUDIOVOLUMEMUTE", "AudioVolumeMute"},
      {"MEDIAPLAY", "MediaPlay"}, {"MEDIAPAUSE", "MediaPause"},
      {"MEDIAPLAYPAUSE", "MediaPlayPause"}, {"MEDIASTOP", "MediaStop"},
      {"MEDIATRACKNEXT", "MediaTrackNext"}, {"MEDIATRACKPREV", "MediaTrackPrevious"},
      {"MEDIATRACKPREVIOUS", "MediaTrackPrevious"},
  };
  // Each letter is tried both as itself and as "KEY<letter>": "A" gives "A", "KEYA" gives "KeyA".
  for (char c = 'A'; c <= 'Z'; ++c) {
    table.push_back({std::string(1, c), std::string(1, c)});
    table.push_back({std::string("KEY") + c, std::string("Key") + c});
  }
  // Each digit gets four tokens: "5", "DIGIT5", and both "NUM5" and "NUMPAD5", which give
  // "Numpad5".
  for (char c = '0'; c <= '9'; ++c) {
    table.push_back({std::string(1, c), std::string(1, c)});
    table.push_back({std::string("DIGIT") + c, std::string("Digit") + c});
    table.push_back({std::string("NUM") + c, std::string("Numpad") + c});
    table.push_back({std::string("NUMPAD") + c, std::string("Numpad") + c});
  }
  // F1 to F24; F0 and F25 are refused above.
  for (int n = 1; n <= 24; ++n) table.push_back({"F" + std::to_string(n), "F" + std::to_string(n)});

  // The key names a backend must be able to register; every named key below must appear in it.
  const std::vector<std::string>& codes = accelerator_key_codes();
  for (const auto& [token, key] : table) {
    SCOPED_TRACE(token);
    std::string lower = token;
    // Plain ASCII only, so ::tolower is enough for these tokens.
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // Bare with no modifiers, after "Ctrl+Alt+" in upper case, and after "shift + " in lower case
    // with spaces around the '+'.
    for (const auto& [text, modifiers] : std::vector<std::pair<std::string, uint32_t>>{
             {token, 0u}, {"Ctrl+Alt+" + token, kModCtrl | kModAlt}, {"shift + " + lower, kModShift}}) {
      Result<Hotkey> hotkey = parse_accelerator(text);
      ASSERT_TRUE(hotkey.ok()) << text << ": " << hotkey.error();
      EXPECT_EQ(*hotkey, (Hotkey{modifiers, key})) << text;
    }
    // A character is looked up on the layout; a name must be a place the backend knows.
    if (key.size() > 1) {
      EXPECT_NE(std::find(codes.begin(), codes.end(), key), codes.end())
          << key << " is missing from the codes a backend must register";
    }
  }
}

// Every key code name the settings page's recorder can write (the web view's `code`, with "Key"
// and "Digit" removed where the key types that letter or digit), the other way round: each either parses to its own code or is one of
// the keys the core does not know, reported "invalid".
TEST(ParseAccelerator, RecorderNamesParseOrAreTheKnownUnknowns) {
  // Every entry here must parse; the key-equality check below skips one-letter names and "OS"
  // names.
  std::vector<std::string> recorded = {
      "Escape", "Minus", "Equal", "Backspace", "Tab", "BracketLeft", "BracketRight", "Enter",
      "Semicolon", "Quote", "Backquote", "Backslash", "Comma", "Period", "Slash",
      "NumpadMultiply", "Space", "CapsLock", "NumLock", "ScrollLock", "NumpadSubtract",
      "NumpadAdd", "NumpadDecimal", "NumpadEnter", "NumpadDivide", "PrintScreen", "Home",
      "ArrowUp", "PageUp", "ArrowLeft", "ArrowRight", "End", "ArrowDown", "PageDown", "Insert",
      "Delete", "AudioVolumeMute", "AudioVolumeDown", "AudioVolumeUp", "NumpadEqual", "Pause",
      "OSLeft", "OSRight", "MetaLeft", "MetaRight", "Again", "Props", "Undo", "Select", "Copy",
      "Open", "Paste", "Find", "Cut", "Help", "WakeUp", "Eject", "MediaTrackNext",
      "MediaPlayPause", "MediaTrackPrevious", "MediaStop", "NumpadParenLeft", "NumpadParenRight",
      "Power", "Sleep"};
  for (char c = 'A'; c <= 'Z'; ++c) {
    recorded.emplace_back(1, c);
    recorded.push_back(std::string("Key") + c);
  }
  // Digits are added as "5" and "Numpad5" but not as "Digit5", since the recorder strips "Digit".
  for (char c = '0'; c <= '9'; ++c) {
    recorded.emplace_back(1, c);
    recorded.push_back(std::string("Numpad") + c);
  }
  for (int n = 1; n <= 24; ++n) recorded.push_back("F" + std::to_string(n));
  // Each name is tried bare, after two modifiers, and after three modifiers including Super.
  for (const std::string& name : recorded) {
    for (const std::string& text : {name, "Ctrl+Alt+" + name, "Ctrl+Shift+Super+" + name}) {
      Result<Hotkey> hotkey = parse_accelerator(text);
      ASSERT_TRUE(hotkey.ok()) << text << ": " << hotkey.error();
      // One-character names and names starting with "OS" may parse to a different key name, so
      // only their acceptance is checked.
      const bool renamed = name.size() == 1 || name.starts_with("OS");
      if (!renamed) {
        EXPECT_EQ(hotkey->key, name);
      }
    }
  }
  // "OSLeft" is accepted but parses to "MetaLeft".
  EXPECT_EQ(parse_accelerator("Super+OSLeft")->key, "MetaLeft");

  // Names the recorder can write that the parser refuses, whether bare or after modifiers; F25 and
  // F30 lie beyond F24.
  const char* unknown[] = {
      "ContextMenu", "IntlBackslash", "IntlRo", "IntlYen", "NumpadComma", "Convert",
      "NonConvert", "KanaMode", "Lang1", "Lang2", "BrowserBack", "BrowserForward",
      "BrowserRefresh", "BrowserStop", "BrowserSearch", "BrowserFavorites", "BrowserHome",
      "LaunchMail", "LaunchApp1", "LaunchApp2", "LaunchMediaPlayer", "F25", "F30",
      "Unidentified",
  };
  for (const char* name : unknown) {
    for (const std::string& text : {std::string(name), "Ctrl+Alt+" + std::string(name)}) {
      EXPECT_FALSE(parse_accelerator(text).ok()) << text;
    }
  }
}

}  // namespace
}  // namespace tilora
