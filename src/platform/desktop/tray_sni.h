// The tray icon: a StatusNotifierItem that we export ourselves over D-Bus (so that the host's
// left click, `Activate`, reaches us), with its menu through libdbusmenu; an XEmbed icon
// (GtkStatusIcon) stands in while no StatusNotifierWatcher runs.
//
// Where it lives on the session bus (tests click the menu there):
//   bus name     org.kde.StatusNotifierItem-<pid>-<n>, n counting the trays of this process
//                from 1 (bus_name() gives it);
//   item         kItemPath, interface org.kde.StatusNotifierItem;
//   menu         kMenuPath, interface com.canonical.dbusmenu; entry number i of the menu given
//                to create() (counted from 1, separators included) has the dbusmenu id i, so
//                `gdbus call --session --dest <bus name> --object-path /StatusNotifierItem/Menu
//                --method com.canonical.dbusmenu.Event -- 1 clicked '<int32 0>' 0` picks the
//                first entry.
// The item and the bus name are there when create() returns; libdbusmenu exports the menu from
// the main loop a moment later. The menu stays exported whether or not a tray host shows the
// icon.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace tilora {

class StatusNotifierTray final : public Tray {
 public:
  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/StatusNotifierItem/Menu";

  // Any thread; cheap: nothing is exported before create().
  StatusNotifierTray();
  // Main thread. Removes the icon and withdraws the item and its menu from the bus.
  ~StatusNotifierTray() override;
  StatusNotifierTray(const StatusNotifierTray&) = delete;
  StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

  // Main thread; GTK must be initialised. Succeeds without a session bus or a tray host (the
  // icon then waits for one); fails only when called twice.
  Status create(const std::optional<RgbaImage>& icon, const std::string& tooltip,
                const std::vector<TrayMenuItem>& menu) override;
  // Main thread. Handlers run on the main thread.
  void set_menu_handler(std::function<void(const std::string& id)> handler) override;
  void set_icon_handler(std::function<void(const TrayIconEvent&)> handler) override;

  // Main thread. The bus name of the item and its menu; empty before create() or when no
  // session bus is reachable.
  const std::string& bus_name() const { return bus_name_; }

  // Main thread; called from GLib and D-Bus callbacks.
  void menu_chosen(size_t index);
  void icon_clicked(TrayButton button, TrayButtonState state);
  void click(TrayButton button);  // a press and its release
  void popup_menu(int x, int y, unsigned int button, unsigned int time);
  void watcher_appeared();
  void watcher_vanished();
  void show_fallback_icon(bool visible);

 private:
  void build_gtk_menu();
  void export_item();

  std::optional<RgbaImage> icon_;
  std::string tooltip_;
  std::vector<TrayMenuItem> menu_;
  std::function<void(const std::string&)> menu_handler_;
  std::function<void(const TrayIconEvent&)> icon_handler_;

  bool created_ = false;
  std::string bus_name_;
  // GLib objects, kept as void* so that this header stays free of GLib/GTK.
  void* connection_ = nullptr;   // GDBusConnection*
  unsigned int item_registration_ = 0;
  unsigned int watcher_watch_ = 0;
  void* menu_server_ = nullptr;  // DbusmenuServer*
  void* menu_root_ = nullptr;    // DbusmenuMenuitem*
  void* gtk_menu_ = nullptr;     // GtkWidget* (GtkMenu)
  void* status_icon_ = nullptr;  // GtkStatusIcon*, made the first time no watcher is there
  void* cancellable_ = nullptr;  // GCancellable* of our pending D-Bus calls
  int popup_x_ = 0;              // where the host asked for the menu
  int popup_y_ = 0;
};

}  // namespace tilora
