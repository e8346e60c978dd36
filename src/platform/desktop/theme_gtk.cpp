#include "platform/desktop/theme_gtk.h"

#include <gtk/gtk.h>

namespace tilora {

GtkThemeSetter::GtkThemeSetter(MainThread& main) : main_(main) {}

void GtkThemeSetter::set_theme(AppTheme theme) {
  main_.run_or_post([theme] {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    constexpr const char* kProperty = "gtk-application-prefer-dark-theme";
    if (theme == AppTheme::System) {
      // Drops our value: the setting follows the session's (XSETTINGS, settings.ini) again.
      gtk_settings_reset_property(settings, kProperty);
    } else {
      g_object_set(settings, kProperty, theme == AppTheme::Dark ? TRUE : FALSE, nullptr);
    }
  });
}

}  // namespace tilora
