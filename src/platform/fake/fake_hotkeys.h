// Global hotkeys in memory: combinations can be scripted as held by another program, and a
// test presses a registered hotkey to run the handler on the main thread.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/fake/fake_call_log.h"
#include "platform/services.h"

namespace tilora {

// The message of a refused registration (held by another program or already by us).
inline constexpr const char* kFakeHotkeyTaken = "ce raccourci est déjà utilisé";

// "Ctrl+Alt+S": modifiers in the order Ctrl, Alt, Shift, Super, then the key.
std::string fake_hotkey_text(const Hotkey& hotkey);

// Log texts: "register_hotkey Ctrl+S", "unregister_all". Scripted failures by those names.
class FakeHotkeys final : public GlobalHotkeys, public FakeService {
 public:
  explicit FakeHotkeys(MainThread& main) : FakeService(main) {}

  Result<uint32_t> register_hotkey(const Hotkey& hotkey) override;
  Status unregister_all() override;
  void set_handler(Handler handler) override;

  // ---- for tests; any thread ----

  // Another program holds (or releases) the combination.
  void take_by_other(const Hotkey& hotkey);
  void release_by_other(const Hotkey& hotkey);
  // What we hold now: identifier to hotkey.
  std::map<uint32_t, Hotkey> registered() const;
  // Presses and releases the combination: the handler runs on the main thread for both, and
  // this waits for it. False when we hold no such hotkey.
  bool press(const Hotkey& hotkey);
  // Delivers one event for an identifier (registered or not) and waits for the handler.
  void send(uint32_t id, HotkeyState state);

 private:
  mutable std::mutex mutex_;
  std::map<uint32_t, Hotkey> registered_;
  std::set<std::string> taken_by_others_;
  uint32_t next_id_ = 1;
  Handler handler_;
};

}  // namespace tilora
