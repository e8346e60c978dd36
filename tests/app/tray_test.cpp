/*
 * Checks the tray that the app layer builds through the fake platform: the fixed menu list, what
 * build_tray hands to the fake tray, and which icon clicks open the main window. build_tray runs
 * inside on_main. Later clicks go through the fake tray, whose handlers act on the same app_ and
 * show windows the fixture can query.
 */
#include "app/tray.h"

#include <gmock/gmock.h>

#include "shell_fixture.h"

namespace tilora::testing {
namespace {

using Tray = ShellTest;

TEST_F(Tray, MenuHasTheFourteenEntriesInOrder) {
  // Three entries have an empty id and empty text: one after the first entry, one after "repeat"
  // and one after "about". With them the list has 14 items, the count that the next test expects
  // on the built tray.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"helper", "Nouvelle capture\u2026"}, {"", ""},
      {"zone", "Sélection (rectangle)"},    {"window", "Fenêtre active"},
      {"screen", "Tout l'écran"},           {"all", "Tous les écrans"},
      {"delay", "Retardateur puis sélection"}, {"repeat", "Refaire la dernière zone"},
      {"", ""},                             {"gallery", "Ouvrir la galerie"},
      {"settings", "Réglages\u2026"},       {"about", "À propos de Tilora"},
      {"", ""},                             {"quit", "Quitter Tilora"},
  };
  std::vector<std::pair<std::string, std::string>> actual;
  // Only id and text are compared, in the order tray_menu_items returns them.
  for (const TrayMenuItem& item : tray_menu_items()) actual.emplace_back(item.id, item.text);
  EXPECT_EQ(actual, expected);
}

TEST_F(Tray, BuiltWithIconTooltipAndHandlers) {
  RgbaImage icon = solid(2, 2, 9, 9, 9);
  // A failed ASSERT inside the lambda only leaves the lambda, but the test is still marked failed.
  on_main([&] { ASSERT_TRUE(build_tray(app_, icon).ok()); });
  FakeTrayState tray = fake_.tray().state();
  EXPECT_TRUE(tray.created);
  EXPECT_EQ(tray.tooltip, "Tilora");
  ASSERT_TRUE(tray.icon.has_value());
  // The tray must receive the icon's pixels unchanged.
  EXPECT_EQ(tray.icon->pixels, icon.pixels);
  EXPECT_EQ(tray.menu.size(), 14u);

  // The "about" entry opens the main window and emits a single open-panel event that names the
  // panel.
  fake_.tray().click_menu("about");
  EXPECT_TRUE(visible("main"));
  EXPECT_THAT(event_texts(), ::testing::ElementsAre("open-panel \"about\" -> main"));
}

TEST_F(Tray, OnlyAReleasedLeftClickShowsTheGallery) {
  on_main([&] { ASSERT_TRUE(build_tray(app_, std::nullopt).ok()); });
  // Three presses that are not a released left button: a left press still down, a right release
  // and a middle release. None of them may show the main window.
  for (TrayIconEvent event : {TrayIconEvent{TrayButton::Left, TrayButtonState::Down},
                              TrayIconEvent{TrayButton::Right, TrayButtonState::Up},
                              TrayIconEvent{TrayButton::Middle, TrayButtonState::Up}}) {
    fake_.tray().click_icon(event);
  }
  EXPECT_FALSE(visible("main"));
  fake_.tray().click_icon({TrayButton::Left, TrayButtonState::Up});
  EXPECT_TRUE(visible("main"));
}

}  // namespace
}  // namespace tilora::testing
