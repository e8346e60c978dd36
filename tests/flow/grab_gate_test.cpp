/*
 * Tests the grab gate that keeps the program's own windows and notifications out of a screen grab.
 * OwnWindowsHidden hides the toast, the helper and the overlay in that order, and pauses only when
 * one of them was on screen. While a grab is inside the gate, a notification is held instead of
 * shown, a later one replaces it, and the held one is shown when the grab leaves. A grab that
 * enters while a notification is being shown waits for end_show.
 */
#include "flow/grab_gate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "flow/capture_worker.h"
#include "flow/save_capture.h"
#include "flow_fixture.h"

namespace tilora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

class GrabGateTest : public testing::FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    create_windows();
  }
  bool visible(const std::string& label) { return fake_.windows().state(label)->visible; }
};

TEST_F(GrabGateTest, TheProgramsWindowsLeaveTheScreenBeforeTheGrab) {
  set_visible("toast", true);
  set_visible("helper", true);
  {
    OwnWindowsHidden hidden(app_);
    EXPECT_FALSE(visible("toast"));
    EXPECT_FALSE(visible("helper"));
    EXPECT_FALSE(visible("overlay"));
  }
  EXPECT_THAT(window_calls({"hide_and_wait"}),
              ElementsAre("hide_and_wait toast", "hide_and_wait helper", "hide_and_wait overlay"));
  // kLateHideSettleTime is slept once because two windows were visible; the second scope below
  // finds every window hidden and sleeps nothing.
  EXPECT_EQ(env_->sleeps(), (std::vector<std::chrono::nanoseconds>{kLateHideSettleTime}))
      << "a window still on screen gets a moment to be redrawn away";

  // Nothing on screen: no pause.
  { OwnWindowsHidden hidden(app_); }
  EXPECT_EQ(env_->sleeps().size(), 1u);
}

TEST_F(GrabGateTest, ANotificationDuringAGrabIsShownOnceTheGrabIsDone) {
  {
    OwnWindowsHidden hidden(app_);
    // Both requests arrive during the grab, and the second one's copied flag must survive into the
    // payload shown afterwards.
    show_notification(app_, {"{\"id\":\"a\"}", false});
    show_notification(app_, {"{\"id\":\"b\"}", true});
    fake_.sync();
    EXPECT_TRUE(fake_.bridge().events_named("toast-show").empty());
    EXPECT_FALSE(visible("toast"));
  }
  fake_.sync();
  const auto shows = fake_.bridge().events_named("toast-show");
  ASSERT_EQ(shows.size(), 1u) << "the later notification replaces the held one";
  EXPECT_THAT(shows[0].payload_json, HasSubstr("\"id\":\"b\""));
  EXPECT_THAT(shows[0].payload_json, HasSubstr("\"copied\":true"));
  EXPECT_TRUE(visible("toast"));
}

// The race of two captures a moment apart: the first one's save shows its notification while
// the second one pauses before its grab. The grab must come after that notification is hidden.
TEST_F(GrabGateTest, ANotificationShownDuringThePauseIsHiddenBeforeTheGrab) {
  bool shown_during_pause = false;
  // The hook fires on the first kHideSettleTime sleep only, and shows a notification partway
  // through the pause.
  env_->set_on_sleep([&](std::chrono::nanoseconds duration) {
    if (duration != kHideSettleTime || shown_during_pause) return;
    shown_during_pause = true;
    show_notification(app_, {"{\"id\":\"earlier\"}", false});
  });
  fake_.screen().set_monitors({FakeMonitor::at(0, 0, 200, 100, 1.0, true)});
  start_capture(app_, CaptureMode::screen);
  ASSERT_TRUE(shown_during_pause);
  // The expected order shows the earlier toast, hides it together with the other windows before
  // the grab, and shows the capture's own notification after it.
  EXPECT_THAT(window_calls({"show_without_focus", "hide_and_wait"}),
              ElementsAre("show_without_focus toast", "hide_and_wait toast", "hide_and_wait helper",
                          "hide_and_wait overlay", "show_without_focus toast"));
  // The grab read the screen between the hide and the capture's own notification.
  EXPECT_EQ(fake_.bridge().events_named("toast-show").size(), 2u);
}

TEST(GrabGate, AGrabWaitsForANotificationBeingShownAndHoldsTheNextOnes) {
  GrabGate gate;
  ASSERT_TRUE(gate.begin_show({"x", false}));
  std::atomic<bool> entered = false;
  std::thread grab([&] {
    // begin_show succeeded first, so enter blocks on this thread until end_show hands the
    // notification over.
    gate.enter();
    entered = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(entered) << "the grab waits until the notification has been handed over";
  gate.end_show();
  grab.join();
  EXPECT_TRUE(entered);

  // Inside the grab, begin_show refuses and keeps the notification; leave returns it once, and a
  // second leave has nothing.
  EXPECT_FALSE(gate.begin_show({"y", false}));
  std::optional<HeldNotification> held = gate.leave();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->capture_json, "y");
  EXPECT_FALSE(gate.leave().has_value());
  EXPECT_TRUE(gate.begin_show({"z", false})) << "no grab under way";
  gate.end_show();
}

}  // namespace
}  // namespace tilora
