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

// The X keysym a key's code name ("KeyS", "NumpadAdd", "AudioVolumeUp" ...) registers, matched
// without regard to case; none for a name this backend does not know. Any thread.
std::optional<unsigned long> keysym_for_code(std::string_view code);

class X11Hotkeys final : public GlobalHotkeys {
 public:
  // Any thread; cheap: the X connection is opened on the first registration.
  explicit X11Hotkeys(MainThread& main);
  // Main thread. Releases every grab and closes the connection.
  ~X11Hotkeys() override;
  X11Hotkeys(const X11Hotkeys&) = delete;
  X11Hotkeys& operator=(const X11Hotkeys&) = delete;

  // Any thread; carried out on the main thread. The identifier is derived from the combination
  // (modifiers and key), so the same combination always gets the same identifier.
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
    unsigned long keysym = 0;   // what the key produces; the keycode is looked up again on
                                // every keyboard mapping change
    unsigned int keycode = 0;   // 0 while the current keyboard has no key for the keysym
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
  void on_key(bool pressed, unsigned int keycode, unsigned int state);

  MainThread& main_;
  void* display_ = nullptr;  // Display*
  unsigned long root_ = 0;   // Window
  void* source_ = nullptr;   // GSource* watching the connection
  Handler handler_;
  std::map<uint32_t, Grab> grabs_;  // by identifier
  std::set<uint32_t> held_;         // identifiers whose key is down: auto-repeat presses are dropped
  // Modifier masks of this keyboard, read from its modifier mapping.
  unsigned int alt_mask_ = 0;
  unsigned int super_mask_ = 0;
  unsigned int num_lock_mask_ = 0;
  unsigned int scroll_lock_mask_ = 0;
};

}  // namespace tilora
