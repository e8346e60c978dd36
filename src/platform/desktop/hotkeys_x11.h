// System-wide hotkeys on X11: a passive key grab on the root window for each registered
// combination, on a connection of our own that the GLib main loop watches.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/main_thread.h"
#include "platform/services.h"

namespace tilora {

// A hotkey's key is found on the keyboard in one of three ways, names matched without regard to
// case:
// - a single character: the key that types it on the current layout (letters whatever their
//   case), else, for a Latin letter or a digit that no key types, its place on a US keyboard;
// - a place of the typing block ("KeyQ", "Digit4", "Quote", "BracketLeft" ...): that physical
//   key, whatever the layout prints on it;
// - any other name ("F5", "Space", "NumpadAdd", "AudioVolumeUp" ...): the key producing its
//   keysym, which no layout moves.

// The X keycode of a place in the typing block, by its W3C `code` name; none for other names.
// X numbers the keys as the kernel does plus 8, and the web view derives a key event's `code`
// from that same number, so the settings page's recorder and the grab agree on the key.
// Any thread.
std::optional<unsigned int> typing_keycode_for_code(std::string_view code);

// The X keysym of a key outside the typing block ("F5", "NumpadAdd", "AudioVolumeUp" ...); none
// for a name this backend does not know. Any thread.
std::optional<unsigned long> keysym_for_code(std::string_view code);

class X11Hotkeys final : public GlobalHotkeys {
 public:
  // Any thread; cheap: the X connection is opened on the first registration.
  explicit X11Hotkeys(MainThread& main);
  // Main thread. Releases every grab and closes the connection.
  ~X11Hotkeys() override;
  X11Hotkeys(const X11Hotkeys&) = delete;
  X11Hotkeys& operator=(const X11Hotkeys&) = delete;

  // Any thread; carried out on the main thread. The same combination (modifiers and key) always
  // gets the same identifier.
  Result<uint32_t> register_hotkey(const Hotkey& hotkey) override;
  // Any thread; carried out on the main thread.
  Status unregister_all() override;
  // Main thread.
  void set_handler(Handler handler) override;

  // Main thread. Reads and dispatches whatever the X server sent; called by our event source.
  void dispatch_pending();

 private:
  struct Grab {
    uint32_t id = 0;
    uint32_t modifiers = 0;     // our HotkeyModifier bits
    std::string key;            // as the hotkey names it; the keycode is looked up again on
                                // every keyboard mapping change
    unsigned int keycode = 0;   // 0 while the current keyboard has no such key
  };

  // All main thread.
  Status connect();
  Result<uint32_t> register_on_main(const Hotkey& hotkey);
  Status unregister_on_main();
  unsigned int x_modifiers(uint32_t modifiers) const;
  std::vector<unsigned int> lock_variants() const;
  // Grabs every lock variant of `grab`; false when any was refused (then none is kept).
  bool grab_all_variants(const Grab& grab);
  void ungrab_all_variants(const Grab& grab);
  void read_modifier_masks();
  void on_mapping_changed();
  // Brings the keyboard mapping up to date with changes the event source has not read yet, so a
  // registration right after a layout change looks its key up on the new layout.
  void take_in_mapping_changes();
  void on_key(bool pressed, unsigned int keycode, unsigned int state);

  MainThread& main_;
  void* display_ = nullptr;  // Display*
  unsigned long root_ = 0;   // Window
  void* source_ = nullptr;   // GSource* watching the connection
  Handler handler_;
  std::map<uint32_t, Grab> grabs_;  // by identifier
  std::map<std::pair<uint32_t, std::string>, uint32_t> identifiers_;  // by modifiers and key
  std::set<uint32_t> held_;         // identifiers whose key is down: auto-repeat presses are dropped
  // Modifier masks of this keyboard, read from its modifier mapping.
  unsigned int alt_mask_ = 0;
  unsigned int super_mask_ = 0;
  unsigned int num_lock_mask_ = 0;
  unsigned int scroll_lock_mask_ = 0;
};

}  // namespace tilora
