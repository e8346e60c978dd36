// Global hotkeys against the real X server: keys are typed with xdotool, and a second X
// connection in the test plays the other program that already holds a combination.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/accelerator.h"
#include "platform/desktop/hotkeys_x11.h"
#include "platform/desktop/main_thread_glib.h"
#include "support/services_support.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#undef Status

namespace tilora {
namespace {

using namespace services_test;

struct Fired {
  uint32_t id;
  HotkeyState state;
  bool operator==(const Fired&) const = default;
};

int g_other_client_errors = 0;
int count_other_client_error(Display*, XErrorEvent*) {
  ++g_other_client_errors;
  return 0;
}

// Another X client: grabs keys on its own connection, as a program that got there first.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_) XCloseDisplay(display_);
  }
  // True when the server granted the grab.
  bool grab(KeySym keysym, unsigned int modifiers) {
    g_other_client_errors = 0;
    XErrorHandler previous = XSetErrorHandler(&count_other_client_error);
    XGrabKey(display_, XKeysymToKeycode(display_, keysym), modifiers, DefaultRootWindow(display_),
             False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return g_other_client_errors == 0;
  }
  // Locks or unlocks NumLock and CapsLock, as pressing them would.
  void set_locks(bool on) {
    XkbLockModifiers(display_, XkbUseCoreKbd, Mod2Mask | LockMask, on ? Mod2Mask | LockMask : 0);
    XSync(display_, False);
  }
  bool num_lock_on() {
    XkbStateRec state;
    XkbGetState(display_, XkbUseCoreKbd, &state);
    return (state.locked_mods & Mod2Mask) != 0;
  }

 private:
  Display* display_;
};

class HotkeysTest : public ::testing::Test {
 protected:
  // The X server resets when its last client leaves, and refuses connections meanwhile: one
  // connection stays open for the whole suite, as GTK's does in the program.
  static void SetUpTestSuite() { keeper_ = XOpenDisplay(nullptr); }
  static void TearDownTestSuite() { XCloseDisplay(keeper_); }
  static inline Display* keeper_ = nullptr;

  void SetUp() override {
    main_.open();
    hotkeys_.set_handler([this](uint32_t id, HotkeyState state) { fired_.push_back({id, state}); });
  }
  void TearDown() override { (void)hotkeys_.unregister_all(); }

  uint32_t must_register(uint32_t modifiers, const std::string& code) {
    auto id = hotkeys_.register_hotkey({modifiers, code});
    EXPECT_TRUE(id.ok()) << code << ": " << (id.ok() ? "" : id.error());
    return id.ok() ? *id : 0;
  }
  // Types the keys and waits until the press and the release have come back, or a moment
  // when none is expected.
  void type(const std::string& keys, bool expect_events = true) {
    const size_t before = fired_.size();
    ASSERT_EQ(run_pumping({"xdotool", "key", keys}), 0);
    if (expect_events) {
      pump_until([&] { return fired_.size() >= before + 2; }, 3s);
    } else {
      pump_for(200ms);
    }
  }

  GlibMainThread main_;
  X11Hotkeys hotkeys_{main_};
  std::vector<Fired> fired_;
};

TEST_F(HotkeysTest, EachKeyNameFiresItsOwnIdentifierOncePerPress) {
  struct Case {
    const char* code;
    const char* xdotool;
    uint32_t modifiers = kModCtrl | kModAlt;
    const char* xdotool_modifiers = "ctrl+alt+";
  };
  const Case cases[] = {
      {"KeyS", "s"},           {"Digit5", "5"},
      // Ctrl+Alt+F5 switches consoles inside the server and never reaches a client.
      {"F5", "F5", kModCtrl | kModShift, "ctrl+shift+"},
      {"ArrowUp", "Up"},       {"Space", "space"},        {"Numpad1", "KP_1"},
      {"BracketLeft", "bracketleft"}, {"Minus", "minus"}, {"Quote", "apostrophe"},
      {"keys", "s"},  // names are matched without regard to case
      {"Backquote", "grave"},  {"Escape", "Escape"},      {"Pause", "Pause"},
      // Ctrl+Alt with the keypad's + and - change the video mode inside the server.
      {"NumpadAdd", "KP_Add", kModSuper, "super+"}, {"NumpadEnter", "KP_Enter"},
      {"AudioVolumeUp", "XF86AudioRaiseVolume"}, {"AudioVolumeMute", "XF86AudioMute"},
      {"MediaPlayPause", "XF86AudioPlay"}, {"MediaTrackPrevious", "XF86AudioPrev"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    fired_.clear();
    const uint32_t id = must_register(c.modifiers, c.code);
    type(std::string(c.xdotool_modifiers) + c.xdotool);
    EXPECT_EQ(fired_, (std::vector<Fired>{{id, HotkeyState::Pressed}, {id, HotkeyState::Released}}));
    ASSERT_TRUE(hotkeys_.unregister_all().ok());
  }
}

TEST_F(HotkeysTest, ModifiersMustMatchExactly) {
  const uint32_t id = must_register(kModCtrl | kModShift, "KeyK");
  type("ctrl+k", false);  // not ours: the server gives it to the focused window instead
  type("ctrl+shift+alt+k", false);
  type("ctrl+shift+k");
  EXPECT_EQ(fired_, (std::vector<Fired>{{id, HotkeyState::Pressed}, {id, HotkeyState::Released}}));
}

TEST_F(HotkeysTest, FiresWithNumLockAndCapsLockOn) {
  OtherClient observer;
  const uint32_t id = must_register(kModSuper, "F7");
  observer.set_locks(true);
  EXPECT_TRUE(observer.num_lock_on());
  type("super+F7");
  observer.set_locks(false);
  EXPECT_FALSE(observer.num_lock_on());
  EXPECT_EQ(fired_, (std::vector<Fired>{{id, HotkeyState::Pressed}, {id, HotkeyState::Released}}));
}

TEST_F(HotkeysTest, AHeldKeyFiresOnceDespiteAutoRepeat) {
  const uint32_t id = must_register(kModCtrl | kModAlt, "KeyH");
  // Longer than the server's repeat delay, so repeats are generated while the key is down.
  ASSERT_EQ(run_pumping({"xdotool", "keydown", "ctrl+alt+h", "sleep", "1.2", "keyup", "h",
                         "keyup", "ctrl+alt"}),
            0);
  pump_until([&] { return fired_.size() >= 2; }, 3s);
  pump_for(100ms);
  EXPECT_EQ(fired_, (std::vector<Fired>{{id, HotkeyState::Pressed}, {id, HotkeyState::Released}}));
}

TEST_F(HotkeysTest, ACombinationHeldByAnotherClientIsTakenAndLeftWhole) {
  OtherClient first;
  ASSERT_TRUE(first.grab(XK_F9, ControlMask));
  auto refused = hotkeys_.register_hotkey({kModCtrl, "F9"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "raccourci déjà utilisé par un autre programme");
  // The lock variants we did get were given back: a third client can have them.
  OtherClient third;
  EXPECT_TRUE(third.grab(XK_F9, ControlMask | Mod2Mask));
  EXPECT_TRUE(third.grab(XK_F9, ControlMask | LockMask));
}

TEST_F(HotkeysTest, RegisteringACombinationTwiceIsRefused) {
  const uint32_t id = must_register(kModAlt, "KeyQ");
  auto again = hotkeys_.register_hotkey({kModAlt, "keyq"});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "raccourci déjà enregistré par ce programme");
  // The same combination gets the same identifier once it is free again.
  ASSERT_TRUE(hotkeys_.unregister_all().ok());
  EXPECT_EQ(must_register(kModAlt, "KeyQ"), id);
}

// Whatever place the accelerator notation names is a key of the typing block or has a keysym
// here, and the audio and media keys (vendor keysyms) get identifiers apart from the ordinary
// keys'.
TEST_F(HotkeysTest, EveryKeyTheNotationNamesHasAKeyOrAKeysym) {
  for (const std::string& code : accelerator_key_codes()) {
    EXPECT_TRUE(typing_keycode_for_code(code).has_value() || keysym_for_code(code).has_value()) << code;
  }
  // X numbers a key as the kernel does, plus 8.
  EXPECT_EQ(typing_keycode_for_code("Backquote"), 49u);
  EXPECT_EQ(typing_keycode_for_code("digit1"), 10u);
  EXPECT_EQ(typing_keycode_for_code("Equal"), 21u);
  EXPECT_EQ(typing_keycode_for_code("KeyQ"), 24u);
  EXPECT_EQ(typing_keycode_for_code("Quote"), 48u);
  EXPECT_EQ(typing_keycode_for_code("Backslash"), 51u);
  EXPECT_EQ(typing_keycode_for_code("Slash"), 61u);
  EXPECT_FALSE(typing_keycode_for_code("Space").has_value());
  EXPECT_EQ(keysym_for_code("AudioVolumeUp"), XF86XK_AudioRaiseVolume);
  EXPECT_EQ(keysym_for_code("NumpadSubtract"), XK_KP_Subtract);
  EXPECT_EQ(keysym_for_code("capslock"), XK_Caps_Lock);

  const uint32_t pause = must_register(kModCtrl, "Pause");
  const uint32_t louder = must_register(kModCtrl, "AudioVolumeUp");
  const uint32_t quieter = must_register(kModCtrl, "AudioVolumeDown");
  EXPECT_NE(pause, louder);
  EXPECT_NE(louder, quieter);
}

TEST_F(HotkeysTest, UnknownKeysAreRefused) {
  for (const char* code : {"NoSuchKey", "", "F0", "F25", "Key1", "Digit", "ab"}) {
    auto id = hotkeys_.register_hotkey({kModCtrl, code});
    ASSERT_FALSE(id.ok()) << code;
    EXPECT_EQ(id.error(), std::string("touche inconnue : ") + code);
  }
  // F13 to F24 are valid names, but this keyboard has no such keys; no key types ж on it.
  for (const char* key : {"F24", "ж"}) {
    auto missing = hotkeys_.register_hotkey({kModCtrl, key});
    ASSERT_FALSE(missing.ok()) << key;
    EXPECT_EQ(missing.error(), std::string("touche absente de ce clavier : ") + key);
  }
}

// ---- keyboard layouts ----

// X keycodes of physical keys (the kernel's numbers plus 8): the same under every layout.
namespace place {
constexpr unsigned kDigit4 = 13, kMinus = 20, kEqual = 21, kQ = 24, kW = 25, kR = 27, kY = 29,
                   kBracketLeft = 34, kA = 38, kS = 39, kG = 42, kSemicolon = 47, kQuote = 48,
                   kZ = 52, kM = 58, kComma = 59, kSlash = 61, kSpace = 65, kBackquote = 49,
                   kBackslash = 51, kIntlBackslash = 94, kControlL = 37, kAltL = 64;
}  // namespace place

struct LayoutCase {
  const char* accelerator;  // as the settings page records it on that layout
  unsigned fires_on;        // the key that was pressed
  unsigned not_on;          // a key it must leave alone (0: none worth checking)
};

class HotkeyLayoutsTest : public HotkeysTest {
 protected:
  void TearDown() override {
    HotkeysTest::TearDown();
    set_layout("us");
  }
  void set_layout(const std::string& layout) {
    ASSERT_EQ(run_pumping({"setxkbmap", layout}), 0) << layout;
  }
  // Ctrl+Alt and the physical key, pressed and released through XTest.
  void press_ctrl_alt(unsigned keycode) {
    for (unsigned key : {place::kControlL, place::kAltL, keycode}) XTestFakeKeyEvent(keeper_, key, True, 0);
    for (unsigned key : {keycode, place::kAltL, place::kControlL}) XTestFakeKeyEvent(keeper_, key, False, 0);
    XSync(keeper_, False);
  }
  // Presses the key until the hotkey's press and release come back: right after a layout
  // change the grabs follow once the new mapping has been read.
  bool fires(uint32_t id, unsigned keycode) {
    const std::vector<Fired> expected = {{id, HotkeyState::Pressed}, {id, HotkeyState::Released}};
    for (int attempt = 0; attempt < 20; ++attempt) {
      fired_.clear();
      press_ctrl_alt(keycode);
      if (pump_until([&] { return fired_.size() >= 2; }, 500ms)) return fired_ == expected;
    }
    return false;
  }
  // Pressing `other` fires nothing: the press of `keycode` after it is the first event back.
  void leaves_alone(uint32_t id, unsigned keycode, unsigned other) {
    fired_.clear();
    press_ctrl_alt(other);
    press_ctrl_alt(keycode);
    ASSERT_TRUE(pump_until([&] { return fired_.size() >= 2; }, 3s));
    pump_until([&] { return fired_.size() > 2; }, 100ms);
    EXPECT_EQ(fired_, (std::vector<Fired>{{id, HotkeyState::Pressed}, {id, HotkeyState::Released}}))
        << "keycode " << other << " fired too";
  }
  void check(const std::string& layout, const std::vector<LayoutCase>& cases) {
    ASSERT_TRUE(hotkeys_.unregister_all().ok());
    set_layout(layout);
    for (const LayoutCase& c : cases) {
      SCOPED_TRACE(layout + " " + c.accelerator);
      Result<Hotkey> hotkey = parse_accelerator(c.accelerator);
      if (!hotkey.ok()) {
        ADD_FAILURE() << hotkey.error();
        continue;
      }
      const uint32_t id = must_register(hotkey->modifiers, hotkey->key);
      EXPECT_TRUE(fires(id, c.fires_on)) << "pressed keycode " << c.fires_on;
      if (c.not_on) leaves_alone(id, c.fires_on, c.not_on);
      ASSERT_TRUE(hotkeys_.unregister_all().ok());
    }
  }
};

// The defaults fire on the keys labelled S, W, A, R, G and Space; a letter fires on the key that
// types it; any other name fires on the key at that place, as the page's recorder names it.
TEST_F(HotkeyLayoutsTest, EachKeyFiresOnThePressedKeyWhateverTheLayout) {
  using namespace place;
  const std::vector<LayoutCase> defaults_qwerty = {
      {"Ctrl+Alt+S", kS, 0}, {"Ctrl+Alt+W", kW, 0}, {"Ctrl+Alt+A", kA, 0},
      {"Ctrl+Alt+R", kR, 0}, {"Ctrl+Alt+G", kG, 0}, {"Ctrl+Alt+Space", kSpace, 0}};
  std::vector<LayoutCase> us = defaults_qwerty;
  us.insert(us.end(), {{"Ctrl+Alt+Quote", kQuote, kDigit4}, {"Ctrl+Alt+4", kDigit4, 0},
                       {"Ctrl+Alt+BracketLeft", kBracketLeft, 0}, {"Ctrl+Alt+Minus", kMinus, 0}});
  check("us", us);

  check("fr", {
      {"Ctrl+Alt+S", kS, 0},            {"Ctrl+Alt+W", kZ, kW},
      {"Ctrl+Alt+A", kQ, kA},           {"Ctrl+Alt+R", kR, 0},
      {"Ctrl+Alt+G", kG, 0},            {"Ctrl+Alt+Space", kSpace, 0},
      {"Ctrl+Alt+Ù", kQuote, kDigit4},  // the key labelled ù, not the one typing '
      {"Ctrl+Alt+Quote", kQuote, kDigit4},
      {"Ctrl+Alt+4", kDigit4, kQuote},  // the digit row types digits with Shift
      {"Ctrl+Alt+M", kSemicolon, kM},   {"Ctrl+Alt+,", kM, 0},
      {"Ctrl+Alt+KeyM", kM, kSemicolon},
      {"Ctrl+Alt+BracketLeft", kBracketLeft, 0},  // a dead key: named by its place
      {"Ctrl+Alt+;", kComma, kSemicolon},  {"Ctrl+Alt+²", kBackquote, 0},
      {"Ctrl+Alt+<", kIntlBackslash, 0},   {"Ctrl+Alt+!", kSlash, 0},
      {"Ctrl+Alt+)", kMinus, 0},           {"Ctrl+Alt+*", kBackslash, 0},
      {"Ctrl+Alt+Equal", kEqual, 0},
  });
  std::vector<LayoutCase> qwertz = defaults_qwerty;
  qwertz.insert(qwertz.end(), {{"Ctrl+Alt+Z", kY, kZ}, {"Ctrl+Alt+Y", kZ, kY},
                               {"Ctrl+Alt+Ö", kSemicolon, 0}, {"Ctrl+Alt+Ü", kBracketLeft, 0}});
  std::vector<LayoutCase> de = qwertz;
  de.insert(de.end(), {{"Ctrl+Alt+ß", kMinus, 0}, {"Ctrl+Alt+-", kSlash, kMinus},
                       {"Ctrl+Alt+#", kBackslash, 0}, {"Ctrl+Alt+<", kIntlBackslash, 0},
                       {"Ctrl+Alt+BracketRight", kBracketLeft + 1, 0}});  // + cannot be written
  check("de", de);
  std::vector<LayoutCase> ch = qwertz;
  ch.insert(ch.end(), {{"Ctrl+Alt+$", kBackslash, 0}, {"Ctrl+Alt+§", kBackquote, 0}});
  check("ch", ch);
}

// A layout chosen while the shortcuts are in force moves the grabs of the letters and leaves
// the places where they are.
TEST_F(HotkeyLayoutsTest, ALayoutChangeMovesTheLettersAndKeepsThePlaces) {
  using namespace place;
  set_layout("us");
  const uint32_t letter = must_register(kModCtrl | kModAlt, "A");
  const uint32_t quote = must_register(kModCtrl | kModAlt, "Quote");
  EXPECT_TRUE(fires(letter, kA));
  set_layout("fr");
  EXPECT_TRUE(fires(letter, kQ));
  leaves_alone(letter, kQ, kA);
  EXPECT_TRUE(fires(quote, kQuote));
  leaves_alone(quote, kQuote, kDigit4);
}

TEST_F(HotkeysTest, UnregisterAllReleasesTheGrabsAndStopsEvents) {
  must_register(kModCtrl | kModAlt, "KeyU");
  ASSERT_TRUE(hotkeys_.unregister_all().ok());
  OtherClient other;
  EXPECT_TRUE(other.grab(XK_u, ControlMask | Mod1Mask));
}

TEST_F(HotkeysTest, RegistrationFromAWorkerThreadIsCarriedOutOnTheMainThread) {
  Result<uint32_t> id = err("not run");
  std::atomic<bool> done = false;
  std::thread worker([&] {
    id = hotkeys_.register_hotkey({kModCtrl | kModAlt, "KeyW"});
    done = true;
  });
  pump_until([&] { return done.load(); }, 5s);
  worker.join();
  ASSERT_TRUE(id.ok());
  type("ctrl+alt+w");
  EXPECT_EQ(fired_, (std::vector<Fired>{{*id, HotkeyState::Pressed}, {*id, HotkeyState::Released}}));
}

}  // namespace
}  // namespace tilora
