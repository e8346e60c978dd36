/*
 * Tests shortcut registration against the fake hotkeys. The settings' map of action to accelerator
 * becomes registered combinations, the state's id-to-action table, the error list, a
 * "shortcuts-status" event and error lines on standard error. Registration runs on the main thread
 * through on_main, except in the last test, which calls a registrar from the test thread. Presses
 * go to the handler ShellTest installs, which looks the id up in hotkey_actions.
 */
#include "app/shortcuts.h"

#include <gmock/gmock.h>

#include "shell_fixture.h"

namespace tilora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class Shortcuts : public ShellTest {
 protected:
  // Replaces the whole map, so actions left out get no shortcut at all rather than their defaults.
  void set_shortcuts(std::map<std::string, std::string> map) { state_->settings.lock()->shortcuts = std::move(map); }
  // Collects the payload of each "shortcuts-status" event in order; in these tests each
  // registration run sends one, "[]" when nothing failed.
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (const auto& e : fake_.bridge().events_named("shortcuts-status")) out.push_back(e.payload_json);
    return out;
  }
};

TEST_F(Shortcuts, DefaultMapRegistersEveryShortcut) {
  std::vector<ShortcutError> errors;
  on_main([&] { errors = register_shortcuts(app_); });
  EXPECT_TRUE(errors.empty());
  // The three sizes match, so every default accelerator parsed and was free.
  EXPECT_EQ(fake_.hotkeys().registered().size(), state_->hotkey_actions.lock()->size());
  EXPECT_EQ(state_->hotkey_actions.lock()->size(), default_settings().shortcuts.size());
  EXPECT_THAT(statuses(), ElementsAre("[]"));
}

TEST_F(Shortcuts, BlankAcceleratorsRegisterNothingAndReportNothing) {
  // Spaces, a tab and a no-break space all count as blank: the action is skipped with no error.
  set_shortcuts({{"screen", ""}, {"zone", " \t\u00a0"}});
  on_main([&] { (void)register_shortcuts(app_); });
  EXPECT_TRUE(fake_.hotkeys().registered().empty());
  EXPECT_TRUE(state_->shortcut_errors.lock()->empty());
  EXPECT_THAT(statuses(), ElementsAre("[]"));
}

TEST_F(Shortcuts, FailuresAreReportedInActionOrderOnStatusAndStandardError) {
  // Ctrl+Alt+W is held by another program, so "screen" fails as taken.
  fake_.hotkeys().take_by_other({kModCtrl | kModAlt, "W"});
  // "repeat" comes before "zone" in the walk and gets the shared combination.
  set_shortcuts({{"zone", "Ctrl+Alt+R"}, {"repeat", " Ctrl+Alt+R "}, {"screen", "Ctrl+Alt+W"},
                 {"all", "Ctrl+"}, {"gallery", "Ctrl+Alt+G"}});
  // Expected: "all" is invalid because "Ctrl+" has no key, "screen" is taken by the other program,
  // and "zone" is taken because "repeat" already registered the same combination once trimmed.
  // Errors follow the map's alphabetical order.
  std::vector<ShortcutError> errors;
  ::testing::internal::CaptureStderr();
  on_main([&] { errors = register_shortcuts(app_); });
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].action, "all");
  EXPECT_EQ(errors[0].reason, "invalid");
  EXPECT_EQ(errors[1], (ShortcutError{"screen", "Ctrl+Alt+W", "taken", kFakeHotkeyTaken}));
  EXPECT_EQ(errors[2], (ShortcutError{"zone", "Ctrl+Alt+R", "taken", kFakeHotkeyTaken}));
  // The state keeps the same list that registration returns.
  EXPECT_EQ(*state_->shortcut_errors.lock(), errors);
  EXPECT_THAT(statuses(), ElementsAre(shortcut_errors_to_json(errors)));
  EXPECT_THAT(statuses()[0], HasSubstr(R"({"action":"screen","keys":"Ctrl+Alt+W","reason":"taken",)"));
  // One line per error, in the same order as the list.
  EXPECT_EQ(stderr_text, shortcut_error_line(errors[0]) + shortcut_error_line(errors[1]) +
                             shortcut_error_line(errors[2]));
  EXPECT_THAT(stderr_text, HasSubstr("[tilora] raccourci non activé : Ctrl+Alt+R (zone) : "));

  // Only the two that worked are in the table.
  std::map<uint32_t, std::string> actions = *state_->hotkey_actions.lock();
  std::vector<std::string> names;
  for (const auto& [id, action] : actions) names.push_back(action);
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("gallery", "repeat"));
}

// The second run drops Ctrl+Alt+G before registering Ctrl+Alt+H, and the new combination opens the
// gallery.
TEST_F(Shortcuts, ANewRunReleasesTheOldCombinations) {
  set_shortcuts({{"gallery", "Ctrl+Alt+G"}});
  on_main([&] { (void)register_shortcuts(app_); });
  set_shortcuts({{"gallery", "Ctrl+Alt+H"}});
  on_main([&] { (void)register_shortcuts(app_); });
  // press answers false for a combination that is no longer registered.
  EXPECT_FALSE(fake_.hotkeys().press({kModCtrl | kModAlt, "G"}));
  EXPECT_TRUE(fake_.hotkeys().press({kModCtrl | kModAlt, "H"}));
  EXPECT_TRUE(visible("main"));
}

TEST_F(Shortcuts, OnlyAPressRunsTheAction) {
  set_shortcuts({{"gallery", "Ctrl+Alt+G"}, {"nonsense", "Ctrl+Alt+N"}});
  on_main([&] { (void)register_shortcuts(app_); });
  uint32_t gallery_id = 0;
  for (const auto& [id, action] : *state_->hotkey_actions.lock()) {
    if (action == "gallery") gallery_id = id;
  }
  // A release is ignored: only Pressed runs the action.
  fake_.hotkeys().send(gallery_id, HotkeyState::Released);
  EXPECT_FALSE(visible("main"));
  // An action outside the table registers but does nothing.
  EXPECT_TRUE(fake_.hotkeys().press({kModCtrl | kModAlt, "N"}));
  EXPECT_FALSE(visible("main"));
  // An id missing from the table does nothing.
  fake_.hotkeys().send(gallery_id + 1000, HotkeyState::Pressed);
  EXPECT_FALSE(visible("main"));
  fake_.hotkeys().send(gallery_id, HotkeyState::Pressed);
  EXPECT_TRUE(visible("main"));
}

TEST_F(Shortcuts, RegistrationFromAWorkerWaitsForTheMainThread) {
  set_shortcuts({{"gallery", "Ctrl+Alt+G"}, {"screen", "Ctrl+Alt+W"}});
  // Called from the test thread, the registrar hands the work to the main thread and returns once
  // both combinations are registered.
  ShellShortcutRegistrar registrar;
  std::vector<ShortcutError> errors = registrar.register_shortcuts(app_);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(fake_.hotkeys().registered().size(), 2u);
}

}  // namespace
}  // namespace tilora::testing
