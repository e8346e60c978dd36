#include "platform/desktop/hotkeys_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>
#include <gdk/gdk.h>
#include <glib.h>
// Xlib's own `Status` macro would hide ours.
#undef Status

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <utility>

namespace tilora {
namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

// ---- key names ----

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<unsigned int> typing_keycode_for_code(std::string_view code) {
  const std::string name = lower(code);
  // Rows of the typing block from left to right, with the kernel's number of the first key.
  struct Row {
    int first;
    std::string_view keys[13];
  };
  static const Row kRows[] = {
      {1, {"", "digit1", "digit2", "digit3", "digit4", "digit5", "digit6", "digit7", "digit8",
           "digit9", "digit0", "minus", "equal"}},
      {16, {"keyq", "keyw", "keye", "keyr", "keyt", "keyy", "keyu", "keyi", "keyo", "keyp",
            "bracketleft", "bracketright"}},
      {30, {"keya", "keys", "keyd", "keyf", "keyg", "keyh", "keyj", "keyk", "keyl", "semicolon",
            "quote", "backquote"}},
      {43, {"backslash", "keyz", "keyx", "keyc", "keyv", "keyb", "keyn", "keym", "comma",
            "period", "slash"}},
  };
  if (name.empty()) return std::nullopt;
  for (const Row& row : kRows) {
    for (size_t i = 0; i < std::size(row.keys); ++i) {
      if (!row.keys[i].empty() && row.keys[i] == name) return row.first + static_cast<unsigned int>(i) + 8;
    }
  }
  return std::nullopt;
}

std::optional<unsigned long> keysym_for_code(std::string_view code) {
  const std::string name = lower(code);
  if (name.size() == 7 && name.rfind("numpad", 0) == 0 && std::isdigit(static_cast<unsigned char>(name[6]))) {
    return XK_KP_0 + (name[6] - '0');
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int number = 0;
    for (size_t i = 1; i < name.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
      number = number * 10 + (name[i] - '0');
    }
    if (number >= 1 && number <= 24 && name[1] != '0') return XK_F1 + (number - 1);
    return std::nullopt;
  }
  static const std::pair<const char*, KeySym> kNamed[] = {
      {"arrowup", XK_Up},
      {"arrowdown", XK_Down},
      {"arrowleft", XK_Left},
      {"arrowright", XK_Right},
      {"space", XK_space},
      {"enter", XK_Return},
      {"tab", XK_Tab},
      {"escape", XK_Escape},
      {"backspace", XK_BackSpace},
      {"delete", XK_Delete},
      {"insert", XK_Insert},
      {"home", XK_Home},
      {"end", XK_End},
      {"pageup", XK_Prior},
      {"pagedown", XK_Next},
      {"printscreen", XK_Print},
      {"pause", XK_Pause},
      {"capslock", XK_Caps_Lock},
      {"numlock", XK_Num_Lock},
      {"scrolllock", XK_Scroll_Lock},
      {"numpadadd", XK_KP_Add},
      {"numpadsubtract", XK_KP_Subtract},
      {"numpadmultiply", XK_KP_Multiply},
      {"numpaddivide", XK_KP_Divide},
      {"numpaddecimal", XK_KP_Decimal},
      {"numpadenter", XK_KP_Enter},
      {"numpadequal", XK_KP_Equal},
      // The keypad's parentheses have no keypad keysyms of their own.
      {"numpadparenleft", XK_parenleft},
      {"numpadparenright", XK_parenright},
      {"metaleft", XK_Super_L},
      {"metaright", XK_Super_R},
      {"help", XK_Help},
      {"again", XK_Redo},
      {"undo", XK_Undo},
      {"select", XK_Select},
      {"find", XK_Find},
      {"props", 0x1005FF70},  // SunProps, as X's evdev keymap names the key
      {"copy", XF86XK_Copy},
      {"open", XF86XK_Open},
      {"paste", XF86XK_Paste},
      {"cut", XF86XK_Cut},
      {"eject", XF86XK_Eject},
      {"power", XF86XK_PowerOff},
      {"sleep", XF86XK_Sleep},
      {"wakeup", XF86XK_WakeUp},
      {"audiovolumeup", XF86XK_AudioRaiseVolume},
      {"audiovolumedown", XF86XK_AudioLowerVolume},
      {"audiovolumemute", XF86XK_AudioMute},
      // X has no key of its own for play/pause: that key produces "play".
      {"mediaplay", XF86XK_AudioPlay},
      {"mediaplaypause", XF86XK_AudioPlay},
      {"mediapause", XF86XK_AudioPause},
      {"mediastop", XF86XK_AudioStop},
      {"mediatracknext", XF86XK_AudioNext},
      {"mediatrackprevious", XF86XK_AudioPrev},
  };
  for (const auto& [known, keysym] : kNamed) {
    if (name == known) return keysym;
  }
  return std::nullopt;
}

namespace {

// ---- X error trap ----

// Xlib reports request errors through one process-wide handler, and the default one exits the
// process. Our requests run on the main thread between install and XSync, so swapping the
// handler around them catches exactly our errors (GDK's connection is idle meanwhile).
int g_trapped_errors = 0;

int count_error(Display*, XErrorEvent*) {
  ++g_trapped_errors;
  return 0;
}

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    g_trapped_errors = 0;
    previous_ = XSetErrorHandler(&count_error);
  }
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  // Waits for the server's answers and says whether any request failed.
  bool failed() {
    XSync(display_, False);
    return g_trapped_errors > 0;
  }

 private:
  Display* display_;
  XErrorHandler previous_;
};

// ---- the connection's event source ----

struct XEventSource {
  GSource base;
  GPollFD poll;
  Display* display;
  X11Hotkeys* owner;
};

gboolean source_prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return XEventsQueued(reinterpret_cast<XEventSource*>(source)->display, QueuedAlready) > 0;
}

gboolean source_check(GSource* source) {
  auto* self = reinterpret_cast<XEventSource*>(source);
  if (XEventsQueued(self->display, QueuedAlready) > 0) return TRUE;
  return (self->poll.revents & G_IO_IN) && XPending(self->display) > 0;
}

gboolean source_dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<XEventSource*>(source)->owner->dispatch_pending();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_source_funcs = {source_prepare, source_check, source_dispatch, nullptr, nullptr, nullptr};

// The key that produces `keysym` without Shift, else any key that produces it: with the first
// match alone, "less" would be the shifted comma of some layouts instead of its own key.
KeyCode keycode_for(Display* display, KeySym keysym) {
  int min_keycode = 0;
  int max_keycode = 0;
  XDisplayKeycodes(display, &min_keycode, &max_keycode);
  for (int code = min_keycode; code <= max_keycode; ++code) {
    if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0) == keysym) {
      return static_cast<KeyCode>(code);
    }
  }
  return XKeysymToKeycode(display, keysym);
}

// The key that types `character` on the current mapping, 0 when none does: the first layout
// before the others, a key that types it with or without Shift before one that needs more.
// Keypad keys never stand for a character of the typing block.
KeyCode keycode_typing(Display* display, gunichar character) {
  const gunichar wanted = g_unichar_tolower(character);
  int min_keycode = 0;
  int max_keycode = 0;
  XDisplayKeycodes(display, &min_keycode, &max_keycode);
  for (int first_level : {0, 2}) {
    for (int group = 0; group < XkbNumKbdGroups; ++group) {
      for (int level = first_level; level < first_level + 2; ++level) {
        for (int code = min_keycode; code <= max_keycode; ++code) {
          const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), group, level);
          if (sym == NoSymbol || IsKeypadKey(sym)) continue;
          const gunichar typed = gdk_keyval_to_unicode(static_cast<guint>(sym));
          if (typed != 0 && g_unichar_tolower(typed) == wanted) return static_cast<KeyCode>(code);
        }
      }
    }
  }
  return 0;
}

// The keycode of a hotkey's key under the current mapping (0 when this keyboard has none), or
// none for a name this backend does not know.
std::optional<KeyCode> keycode_of_key(Display* display, const std::string& key) {
  if (g_utf8_validate(key.c_str(), static_cast<gssize>(key.size()), nullptr) &&
      g_utf8_strlen(key.c_str(), -1) == 1) {
    const gunichar character = g_utf8_get_char(key.c_str());
    const KeyCode typing = keycode_typing(display, character);
    if (typing != 0) return typing;
    // A layout without Latin letters or digits (Cyrillic, Greek ...): the letter's place on a
    // US keyboard, as the page names such a key.
    if (character < 0x80 && g_ascii_isalnum(static_cast<gchar>(character))) {
      const std::string code = (g_ascii_isdigit(static_cast<gchar>(character)) ? "Digit" : "Key") +
                               std::string(1, static_cast<char>(g_ascii_toupper(static_cast<gchar>(character))));
      return static_cast<KeyCode>(*typing_keycode_for_code(code));
    }
    return KeyCode{0};
  }
  if (const std::optional<unsigned int> place = typing_keycode_for_code(key)) {
    int min_keycode = 0;
    int max_keycode = 0;
    XDisplayKeycodes(display, &min_keycode, &max_keycode);
    const bool present = static_cast<int>(*place) >= min_keycode && static_cast<int>(*place) <= max_keycode;
    return present ? static_cast<KeyCode>(*place) : KeyCode{0};
  }
  if (const std::optional<unsigned long> keysym = keysym_for_code(key)) return keycode_for(display, *keysym);
  return std::nullopt;
}

constexpr uint32_t kKnownModifiers = kModShift | kModCtrl | kModAlt | kModSuper;

}  // namespace

X11Hotkeys::X11Hotkeys(MainThread& main) : main_(main) {}

X11Hotkeys::~X11Hotkeys() {
  if (!display_) return;
  {
    ErrorTrap trap(dpy(display_));
    for (const auto& [id, grab] : grabs_) ungrab_all_variants(grab);
  }
  if (source_) {
    g_source_destroy(static_cast<GSource*>(source_));
    g_source_unref(static_cast<GSource*>(source_));
  }
  XCloseDisplay(dpy(display_));
}

Result<uint32_t> X11Hotkeys::register_hotkey(const Hotkey& hotkey) {
  return main_.call([this, hotkey] { return register_on_main(hotkey); },
                    Result<uint32_t>(err("raccourci non enregistré : le programme se termine")));
}

Status X11Hotkeys::unregister_all() {
  return main_.call([this] { return unregister_on_main(); }, ok_status());
}

void X11Hotkeys::set_handler(Handler handler) { handler_ = std::move(handler); }

Status X11Hotkeys::connect() {
  if (display_) return ok_status();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return err("raccourcis indisponibles : pas d'affichage X");
  display_ = display;
  root_ = DefaultRootWindow(display);
  // A held key then sends presses without releases in between, which lets us drop repeats.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);
  read_modifier_masks();

  auto* source = reinterpret_cast<XEventSource*>(g_source_new(&g_source_funcs, sizeof(XEventSource)));
  source->display = display;
  source->owner = this;
  source->poll.fd = ConnectionNumber(display);
  source->poll.events = G_IO_IN;
  g_source_add_poll(&source->base, &source->poll);
  g_source_attach(&source->base, g_main_context_default());
  source_ = source;
  return ok_status();
}

void X11Hotkeys::read_modifier_masks() {
  alt_mask_ = super_mask_ = num_lock_mask_ = scroll_lock_mask_ = 0;
  XModifierKeymap* map = XGetModifierMapping(dpy(display_));
  if (map) {
    for (int modifier = 0; modifier < 8; ++modifier) {
      for (int i = 0; i < map->max_keypermod; ++i) {
        const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
        if (code == 0) continue;
        const KeySym sym = XkbKeycodeToKeysym(dpy(display_), code, 0, 0);
        const unsigned int mask = 1u << modifier;
        if (sym == XK_Alt_L || sym == XK_Alt_R) alt_mask_ |= mask;
        if (sym == XK_Super_L || sym == XK_Super_R) super_mask_ |= mask;
        if (sym == XK_Num_Lock) num_lock_mask_ |= mask;
        if (sym == XK_Scroll_Lock) scroll_lock_mask_ |= mask;
      }
    }
    XFreeModifiermap(map);
  }
  // The usual places, for keyboards whose mapping does not name the keys.
  if (!alt_mask_) alt_mask_ = Mod1Mask;
  if (!super_mask_) super_mask_ = Mod4Mask;
}

unsigned int X11Hotkeys::x_modifiers(uint32_t modifiers) const {
  unsigned int mask = 0;
  if (modifiers & kModShift) mask |= ShiftMask;
  if (modifiers & kModCtrl) mask |= ControlMask;
  if (modifiers & kModAlt) mask |= alt_mask_;
  if (modifiers & kModSuper) mask |= super_mask_;
  return mask;
}

// A passive grab matches the modifier state exactly, so a grab per combination of the lock
// modifiers keeps the hotkey working whatever CapsLock, NumLock and ScrollLock are.
std::vector<unsigned int> X11Hotkeys::lock_variants() const {
  std::vector<unsigned int> locks;
  for (unsigned int mask : {static_cast<unsigned int>(LockMask), num_lock_mask_, scroll_lock_mask_}) {
    if (mask && std::find(locks.begin(), locks.end(), mask) == locks.end()) locks.push_back(mask);
  }
  std::vector<unsigned int> variants;
  for (unsigned int subset = 0; subset < (1u << locks.size()); ++subset) {
    unsigned int variant = 0;
    for (size_t i = 0; i < locks.size(); ++i) {
      if (subset & (1u << i)) variant |= locks[i];
    }
    variants.push_back(variant);
  }
  return variants;
}

bool X11Hotkeys::grab_all_variants(const Grab& grab) {
  const unsigned int modifiers = x_modifiers(grab.modifiers);
  bool refused = false;
  {
    ErrorTrap trap(dpy(display_));
    for (unsigned int variant : lock_variants()) {
      XGrabKey(dpy(display_), static_cast<int>(grab.keycode), modifiers | variant, root_, False,
               GrabModeAsync, GrabModeAsync);
    }
    // Another client's grab shows up as BadAccess, only once the server has answered.
    refused = trap.failed();
  }
  if (refused) {
    // Ungrabbing only ever releases our own grabs, so the variants the other client holds
    // are left alone while the ones we did get are given back.
    ErrorTrap trap(dpy(display_));
    ungrab_all_variants(grab);
  }
  return !refused;
}

void X11Hotkeys::ungrab_all_variants(const Grab& grab) {
  if (grab.keycode == 0) return;
  const unsigned int modifiers = x_modifiers(grab.modifiers);
  for (unsigned int variant : lock_variants()) {
    XUngrabKey(dpy(display_), static_cast<int>(grab.keycode), modifiers | variant, root_);
  }
}

Result<uint32_t> X11Hotkeys::register_on_main(const Hotkey& hotkey) {
  TILORA_TRY(connect());
  take_in_mapping_changes();
  const std::optional<KeyCode> keycode = keycode_of_key(dpy(display_), hotkey.key);
  if (!keycode) return err("touche inconnue : " + hotkey.key);
  if (*keycode == 0) return err("touche absente de ce clavier : " + hotkey.key);

  Grab grab;
  grab.modifiers = hotkey.modifiers & kKnownModifiers;
  grab.key = hotkey.key;
  grab.keycode = *keycode;
  // Identifiers are handed out once per combination and kept, so the same accelerator always
  // gets the same one.
  const auto [known, added] = identifiers_.try_emplace({grab.modifiers, grab.key},
                                                     static_cast<uint32_t>(identifiers_.size() + 1));
  grab.id = known->second;

  for (const auto& [id, held] : grabs_) {
    if (id == grab.id || (held.keycode == grab.keycode && held.modifiers == grab.modifiers)) {
      return err("raccourci déjà enregistré par ce programme");
    }
  }
  if (!grab_all_variants(grab)) return err("raccourci déjà utilisé par un autre programme");
  grabs_[grab.id] = grab;
  return grab.id;
}

Status X11Hotkeys::unregister_on_main() {
  if (display_) {
    ErrorTrap trap(dpy(display_));
    for (const auto& [id, grab] : grabs_) ungrab_all_variants(grab);
  }
  grabs_.clear();
  held_.clear();
  return ok_status();
}

void X11Hotkeys::on_mapping_changed() {
  // Keycodes and modifier masks may both have moved: drop every grab under the old mapping,
  // then grab again under the new one. A combination lost meanwhile stays inactive.
  {
    ErrorTrap trap(dpy(display_));
    for (const auto& [id, grab] : grabs_) ungrab_all_variants(grab);
  }
  read_modifier_masks();
  held_.clear();
  for (auto& [id, grab] : grabs_) {
    grab.keycode = keycode_of_key(dpy(display_), grab.key).value_or(0);
    if (grab.keycode != 0 && !grab_all_variants(grab)) grab.keycode = 0;
  }
}

void X11Hotkeys::take_in_mapping_changes() {
  Display* display = dpy(display_);
  // The round trip brings in whatever the server sent before it; only the mapping changes are
  // taken out of the queue, key events wait for the event source (their handler may be the one
  // waiting for this registration).
  XSync(display, False);
  bool changed = false;
  XEvent event;
  while (XCheckTypedEvent(display, MappingNotify, &event)) {
    if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier) {
      XRefreshKeyboardMapping(&event.xmapping);
      changed = true;
    }
  }
  if (changed) on_mapping_changed();
}

void X11Hotkeys::dispatch_pending() {
  Display* display = dpy(display_);
  while (display_ && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case KeyPress:
      case KeyRelease:
        on_key(event.type == KeyPress, event.xkey.keycode, event.xkey.state);
        break;
      case MappingNotify:
        if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier) {
          XRefreshKeyboardMapping(&event.xmapping);
          on_mapping_changed();
        }
        break;
      default:
        break;
    }
  }
}

void X11Hotkeys::on_key(bool pressed, unsigned int keycode, unsigned int state) {
  std::optional<uint32_t> fired;
  if (pressed) {
    const unsigned int relevant = ShiftMask | ControlMask | alt_mask_ | super_mask_;
    for (const auto& [id, grab] : grabs_) {
      if (grab.keycode == keycode && (state & relevant) == x_modifiers(grab.modifiers)) {
        if (held_.insert(id).second) fired = id;  // a repeat of a held key is dropped
        break;
      }
    }
  } else {
    // The modifiers may be let go first, so a release matches the held key alone.
    for (uint32_t id : held_) {
      auto it = grabs_.find(id);
      if (it != grabs_.end() && it->second.keycode == keycode) {
        fired = id;
        break;
      }
    }
    if (fired) held_.erase(*fired);
  }
  // The handler may register or unregister: it runs after our own bookkeeping.
  if (fired && handler_) handler_(*fired, pressed ? HotkeyState::Pressed : HotkeyState::Released);
}

}  // namespace tilora
