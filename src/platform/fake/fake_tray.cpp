/*
 * Holds the tray as one FakeTrayState snapshot plus two handlers, all under mutex_. Tests read the
 * snapshot through state() and drive the handlers with click_menu and click_icon, which block
 * until the handler has run on the main thread.
 */
#include "platform/fake/fake_tray.h"

namespace tilora {

Status FakeTray::create(const std::optional<RgbaImage>& icon, const std::string& tooltip,
                        const std::vector<TrayMenuItem>& menu) {
  TILORA_TRY(record_status("create", {tooltip}));
  std::lock_guard lock(mutex_);
  // A second create replaces the whole snapshot; a failed create leaves it untouched.
  state_ = {true, icon, tooltip, menu};
  return ok_status();
}

void FakeTray::set_menu_handler(std::function<void(const std::string& id)> handler) {
  record("set_menu_handler", {});
  std::lock_guard lock(mutex_);
  menu_handler_ = std::move(handler);
}

void FakeTray::set_icon_handler(std::function<void(const TrayIconEvent&)> handler) {
  record("set_icon_handler", {});
  std::lock_guard lock(mutex_);
  icon_handler_ = std::move(handler);
}

FakeTrayState FakeTray::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void FakeTray::click_menu(const std::string& id) {
  main_.call([this, id] {
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard lock(mutex_);
      // The handler is copied under the lock and run outside it, so it may call back into the
      // tray; with no handler set, a click does nothing.
      handler = menu_handler_;
    }
    if (handler) handler(id);
    return true;
  }, false);
}

void FakeTray::click_icon(TrayIconEvent event) {
  main_.call([this, event] {
    std::function<void(const TrayIconEvent&)> handler;
    {
      std::lock_guard lock(mutex_);
      handler = icon_handler_;
    }
    if (handler) handler(event);
    return true;
  }, false);
}

}  // namespace tilora
