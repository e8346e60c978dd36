#include "app/accelerator.h"

#include <gtest/gtest.h>

namespace tilora {
namespace {

struct Valid {
  const char* text;
  uint32_t modifiers;
  const char* code;
};

TEST(ParseAccelerator, AcceptsTheServiceNotation) {
  const Valid cases[] = {
      {"Ctrl+Alt+S", kModCtrl | kModAlt, "KeyS"},
      {"ctrl+alt+keys", kModCtrl | kModAlt, "KeyS"},
      {"  Ctrl + Shift +  W ", kModCtrl | kModShift, "KeyW"},
      {"Control+Option+Digit5", kModCtrl | kModAlt, "Digit5"},
      {"CmdOrCtrl+5", kModCtrl, "Digit5"},
      {"CommandOrControl+F5", kModCtrl, "F5"},
      {"Super+Cmd+Command+F24", kModSuper, "F24"},
      {"Alt+Up", kModAlt, "ArrowUp"},
      {"Shift+arrowleft", kModShift, "ArrowLeft"},
      {"Ctrl+Alt+Space", kModCtrl | kModAlt, "Space"},
      {"Ctrl+Numpad1", kModCtrl, "Numpad1"},
      {"Ctrl+BRACKETLEFT", kModCtrl, "BracketLeft"},
      {"PrintScreen", 0, "PrintScreen"},
  };
  for (const Valid& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Hotkey> hotkey = parse_accelerator(c.text);
    ASSERT_TRUE(hotkey.ok()) << hotkey.error();
    EXPECT_EQ(*hotkey, (Hotkey{c.modifiers, c.code}));
  }
}

TEST(ParseAccelerator, RefusesMalformedTexts) {
  const char* cases[] = {
      "Ctrl+",          // ends with "+" and nothing after it
      "S+Ctrl",         // a key followed by a modifier
      "Ctrl+S+T",       // a second key
      "Ctrl+Frobnicate",  // a key the service does not know
      "Ctrl+Alt",       // no key at all
      "F0",  "F25", "Ctrl++S", "+S", "Meta+S",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    Result<Hotkey> hotkey = parse_accelerator(text);
    ASSERT_FALSE(hotkey.ok());
    EXPECT_FALSE(hotkey.error().empty());
  }
}

}  // namespace
}  // namespace tilora
