/*
 * Builds the tray icon, its menu and its click handling; each menu id is passed unchanged to
 * run_action, and a released left click on the icon opens the gallery. build_tray installs both
 * handlers before the icon is created.
 */
#include "app/tray.h"

#include "app/actions.h"
#include "flow/app.h"
#include "flow/app_windows.h"

namespace tilora {

std::vector<TrayMenuItem> tray_menu_items() {
  // An entry whose id and label are both empty is a separator; the order of this list is the order
  // of the menu.
  return {
      {"helper", "Nouvelle capture…"},
      {"", ""},
      {"zone", "Sélection (rectangle)"},
      {"window", "Fenêtre active"},
      {"screen", "Tout l'écran"},
      {"all", "Tous les écrans"},
      {"delay", "Retardateur puis sélection"},
      {"repeat", "Refaire la dernière zone"},
      {"", ""},
      {"gallery", "Ouvrir la galerie"},
      {"settings", "Réglages…"},
      {"about", "À propos de Tilora"},
      {"", ""},
      {"quit", "Quitter Tilora"},
  };
}

Status build_tray(const App& app, const std::optional<RgbaImage>& icon) {
  Tray& tray = app.platform().tray();
  // Handlers first: the icon may be clicked as soon as it exists.
  tray.set_menu_handler([app](const std::string& id) { tray_menu_handler(app, id); });
  tray.set_icon_handler([app](const TrayIconEvent& event) { tray_icon_handler(app, event); });
  return tray.create(icon, kTrayTooltip, tray_menu_items());
}

void tray_menu_handler(const App& app, const std::string& id) { run_action(app, id); }

void tray_icon_handler(const App& app, const TrayIconEvent& event) {
  // Any other button, and any press that is not yet released, does nothing.
  if (event.button == TrayButton::Left && event.state == TrayButtonState::Up) show_gallery(app);
}

}  // namespace tilora
