// The theme over real GTK settings. The desktop's own preference comes from a settings.ini in
// a temporary XDG_CONFIG_HOME that asks for the dark variant; "System" must give it back.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <thread>

#include "platform/desktop/main_thread_glib.h"
#include "platform/desktop/theme_gtk.h"
#include "support/services_support.h"

namespace tilora {
namespace {

using namespace services_test;

bool prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

class ThemeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static TempDir config;
    std::filesystem::create_directories(config / "gtk-3.0");
    std::ofstream(config / "gtk-3.0/settings.ini") << "[Settings]\ngtk-application-prefer-dark-theme=1\n";
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void SetUp() override { main_.open(); }

  GlibMainThread main_;
  GtkThemeSetter theme_{main_};
};

TEST_F(ThemeTest, LightAndDarkOverrideAndSystemGivesTheDesktopsChoiceBack) {
  ASSERT_TRUE(prefers_dark());  // the desktop's preference
  theme_.set_theme(AppTheme::Light);
  EXPECT_FALSE(prefers_dark());
  theme_.set_theme(AppTheme::System);
  EXPECT_TRUE(prefers_dark());
  theme_.set_theme(AppTheme::Dark);
  EXPECT_TRUE(prefers_dark());
  theme_.set_theme(AppTheme::Light);
  theme_.set_theme(AppTheme::System);
  EXPECT_TRUE(prefers_dark());
}

TEST_F(ThemeTest, AWorkerThreadsRequestIsCarriedOutOnTheMainThread) {
  std::thread([&] { theme_.set_theme(AppTheme::Light); }).join();
  EXPECT_TRUE(prefers_dark());  // posted, not yet run
  pump_until([] { return !prefers_dark(); });
  EXPECT_FALSE(prefers_dark());
  theme_.set_theme(AppTheme::System);
}

}  // namespace
}  // namespace tilora
