/*
 * Checks how the program shows its helper and gallery windows and how it routes an editor request,
 * reading back the window calls and bridge events that the fake platform logged. The helper is
 * sized, placed, shown and focused, and a helper-show event carries the style. Nothing happens
 * while a capture is stamped as under way, and absent windows produce no calls and no error.
 */
#include "flow/app_windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "flow_fixture.h"

namespace tilora {
namespace {

using ::testing::ElementsAre;

class AppWindowsTest : public testing::FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    create_windows();
    fake_.screen().set_monitors({FakeMonitor::at(0, 0, 1920, 1080, 1.5, true)});
  }
};

TEST_F(AppWindowsTest, HelperIsPlacedTheStyleSentThenShown) {
  fake_.screen().set_cursor({960, 1070});
  state_->settings.lock()->helperStyle = HelperStyle::wheel;
  show_helper(app_);
  // On one 1920 x 1080 monitor at scale 1.5, the expected x of 780 is 960 minus half of the
  // 360-pixel width. The y of 689 plus 360 is 1049, which stays inside the 1080 height even though
  // the pointer sits at 1070.
  EXPECT_THAT(window_calls({"set_size", "set_position", "show", "focus"}),
              ElementsAre("set_size helper 360 360", "set_position helper 780 689", "show helper",
                          "focus helper"));
  EXPECT_THAT(event_texts(), ElementsAre("helper-show \"wheel\""));
}

TEST_F(AppWindowsTest, HelperWaitsForTheCaptureToEnd) {
  *state_->capture_started.lock() = env_->monotonic_now();
  show_helper(app_);
  EXPECT_THAT(window_calls({"set_size", "set_position", "show", "focus"}), ElementsAre());
  EXPECT_TRUE(event_texts().empty());
}

TEST_F(AppWindowsTest, GalleryIsRestoredShownAndFocused) {
  set_visible("main", false, true);
  show_gallery(app_);
  EXPECT_THAT(window_calls({"unminimize", "show", "focus"}),
              ElementsAre("unminimize main", "show main", "focus main"));
  auto main = fake_.windows().state("main");
  EXPECT_TRUE(main->visible);
  EXPECT_FALSE(main->minimized);
}

TEST_F(AppWindowsTest, EditorRequestGoesToTheGalleryOnly) {
  ASSERT_TRUE(open_editor(app_, "pas-de-capture").ok());
  EXPECT_THAT(event_texts(), ElementsAre("open-editor \"pas-de-capture\" -> main"));
}

class NoWindowsTest : public testing::FlowTest {};

TEST_F(NoWindowsTest, MissingWindowsAreNoError) {
  show_helper(app_);
  show_gallery(app_);
  EXPECT_THAT(window_calls({"set_size", "show", "unminimize"}), ElementsAre());
  EXPECT_TRUE(event_texts().empty());
}

}  // namespace
}  // namespace tilora
