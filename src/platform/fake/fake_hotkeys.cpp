/*
 * Simulates global hotkeys. register_hotkey and unregister_all run inside on_main and change
 * registered_ under mutex_. take_by_other and release_by_other script combinations held by other
 * programs, keyed by their text form. press finds a registered id and has send deliver a press,
 * then a release, through main_.call.
 */
#include "platform/fake/fake_hotkeys.h"

namespace tilora {

// The fixed modifier order makes equal combinations give equal text: Shift and Ctrl held with key
// S give "Ctrl+Shift+S" whichever order the flags were set in.
std::string fake_hotkey_text(const Hotkey& hotkey) {
  std::string text;
  if (hotkey.modifiers & kModCtrl) text += "Ctrl+";
  if (hotkey.modifiers & kModAlt) text += "Alt+";
  if (hotkey.modifiers & kModShift) text += "Shift+";
  if (hotkey.modifiers & kModSuper) text += "Super+";
  return text + hotkey.key;
}

Result<uint32_t> FakeHotkeys::register_hotkey(const Hotkey& hotkey) {
  auto caller = std::this_thread::get_id();
  return on_main<uint32_t>([this, hotkey, caller]() -> Result<uint32_t> {
    TILORA_TRY(record_status("register_hotkey", {fake_hotkey_text(hotkey)}, caller));
    std::lock_guard lock(mutex_);
    // Foreign holds are matched by text and our own by Hotkey equality; either refuses with the
    // same message.
    if (taken_by_others_.count(fake_hotkey_text(hotkey))) return err(kFakeHotkeyTaken);
    for (const auto& [id, held] : registered_) {
      if (held == hotkey) return err(kFakeHotkeyTaken);
    }
    // Ids start at 1 and only grow; unregister_all does not reset next_id_, so ids are not reused.
    const uint32_t id = next_id_++;
    registered_.emplace(id, hotkey);
    return id;
  });
}

Status FakeHotkeys::unregister_all() {
  auto caller = std::this_thread::get_id();
  return on_main<void>([this, caller]() -> Status {
    TILORA_TRY(record_status("unregister_all", {}, caller));
    std::lock_guard lock(mutex_);
    registered_.clear();
    return ok_status();
  });
}

void FakeHotkeys::set_handler(Handler handler) {
  record("set_handler", {});
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void FakeHotkeys::take_by_other(const Hotkey& hotkey) {
  std::lock_guard lock(mutex_);
  taken_by_others_.insert(fake_hotkey_text(hotkey));
}

void FakeHotkeys::release_by_other(const Hotkey& hotkey) {
  std::lock_guard lock(mutex_);
  taken_by_others_.erase(fake_hotkey_text(hotkey));
}

std::map<uint32_t, Hotkey> FakeHotkeys::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

bool FakeHotkeys::press(const Hotkey& hotkey) {
  std::optional<uint32_t> id;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [held_id, held] : registered_) {
      // register_hotkey refuses a hotkey already held, so at most one id matches here.
      if (held == hotkey) id = held_id;
    }
  }
  if (!id) return false;
  send(*id, HotkeyState::Pressed);
  send(*id, HotkeyState::Released);
  return true;
}

void FakeHotkeys::send(uint32_t id, HotkeyState state) {
  main_.call([this, id, state] {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      // Copied so the handler runs without mutex_ held, and can therefore call members that lock
      // it, such as register_hotkey.
      handler = handler_;
    }
    if (handler) handler(id, state);
    return true;
  }, false);
}

}  // namespace tilora
