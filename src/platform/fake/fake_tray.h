// The tray icon and its menu in memory; a test clicks entries and the icon.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_call_log.h"
#include "platform/services.h"

namespace tilora {

struct FakeTrayState {
  bool created = false;
  std::optional<RgbaImage> icon;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
};

// Log text: "create <tooltip>". Scripted failure: "create".
class FakeTray final : public Tray, public FakeService {
 public:
  explicit FakeTray(MainThread& main) : FakeService(main) {}

  Status create(const std::optional<RgbaImage>& icon, const std::string& tooltip,
                const std::vector<TrayMenuItem>& menu) override;
  void set_menu_handler(std::function<void(const std::string& id)> handler) override;
  void set_icon_handler(std::function<void(const TrayIconEvent&)> handler) override;

  // ---- for tests; any thread ----
  FakeTrayState state() const;
  // Runs the menu handler with `id` on the main thread and waits for it.
  void click_menu(const std::string& id);
  // Runs the icon handler on the main thread and waits for it.
  void click_icon(TrayIconEvent event);

 private:
  mutable std::mutex mutex_;
  FakeTrayState state_;
  std::function<void(const std::string&)> menu_handler_;
  std::function<void(const TrayIconEvent&)> icon_handler_;
};

}  // namespace tilora
