/*
 * Drives start_capture through each capture mode with the scripted environment, whose detached
 * threads run at once, so every outcome is visible when the call returns. A start is refused while
 * a capture has been stamped as under way for less than 45 seconds, or while the overlay is
 * visible. A visible gallery is hidden for the grab and restored after it. Each mode ends in one
 * event: capture-added, capture-error, or overlay-start aimed at the overlay, and only
 * overlay-start leaves the capture stamped. The pointer is read once, on the grab's own
 * connection.
 */
#include "flow/capture_worker.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <limits>

#include "flow/overlay.h"
#include "flow_fixture.h"

namespace tilora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using std::chrono::milliseconds;
using std::chrono::seconds;

class CaptureWorkerTest : public testing::FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    create_windows();
  }
  // True while capture_started holds a time, which is the mark that a capture is under way.
  bool stamped() { return state_->capture_started.lock()->has_value(); }
};

TEST_F(CaptureWorkerTest, BusyGuardAndTheFortyFiveSecondRule) {
  EXPECT_FALSE(capture_busy(app_));
  start_capture(app_, CaptureMode::zone);  // a selection opens and the capture stays under way
  ASSERT_EQ(env_->threads_started(), 1);
  EXPECT_TRUE(stamped());
  const size_t events = fake_.bridge().events().size();

  // At 44.999 s after the stamp the start is still inside the 45-second window, so the screen
  // start must be dropped without starting a thread or emitting an event.
  env_->advance(seconds(44) + milliseconds(999));
  start_capture(app_, CaptureMode::screen);
  EXPECT_EQ(env_->threads_started(), 1) << "refused within 45 s";
  EXPECT_EQ(fake_.bridge().events().size(), events) << "refused without a trace";

  // A selection on screen blocks for as long as it stays there.
  set_visible("overlay", true);
  env_->advance(milliseconds(1));
  EXPECT_TRUE(capture_busy(app_));
  // Ten minutes would clear the 45-second rule, so the refusal that follows comes from the visible
  // overlay alone.
  env_->advance(seconds(600));
  start_capture(app_, CaptureMode::screen);
  EXPECT_EQ(env_->threads_started(), 1);

  // Hidden without commit or cancel: the 45 seconds have passed, so the next start is taken.
  set_visible("overlay", false);
  EXPECT_FALSE(capture_busy(app_));
  // capture_busy is false here and the stamp is over 600 s old, so the start runs; the screen mode
  // then ends its capture, which clears the stamp again.
  start_capture(app_, CaptureMode::screen);
  EXPECT_EQ(env_->threads_started(), 2);
  EXPECT_FALSE(stamped()) << "the screen capture has ended";
}

TEST_F(CaptureWorkerTest, HidesAndRestoresAVisibleGallery) {
  set_visible("main", true);
  start_capture(app_, CaptureMode::screen);
  EXPECT_THAT(window_calls({"hide", "show", "unminimize", "focus"}),
              ElementsAre("hide helper", "hide toast", "hide main", "unminimize main", "show main",
                          "focus main"));
  // One 200 ms pause is the only sleep of a screen capture, and afterwards main_was_visible is
  // cleared.
  EXPECT_EQ(env_->sleeps(), (std::vector<std::chrono::nanoseconds>{milliseconds(200)}));
  EXPECT_FALSE(state_->main_was_visible.load());
}

TEST_F(CaptureWorkerTest, LeavesAMinimisedOrHiddenGalleryAlone) {
  for (bool minimized : {true, false}) {
    SCOPED_TRACE(minimized ? "minimised" : "hidden");
    fake_.windows().clear_log();
    // With minimized true the gallery is visible but minimised; with false it is hidden. Either
    // way only the helper and the toast are hidden, and the gallery gets no restore calls.
    set_visible("main", minimized, minimized);
    start_capture(app_, CaptureMode::screen);
    EXPECT_THAT(window_calls({"hide", "show", "unminimize", "focus"}),
                ElementsAre("hide helper", "hide toast"));
  }
}

TEST_F(CaptureWorkerTest, EveryModesOutcome) {
  struct Case {
    const char* name;
    CaptureMode mode;
    std::function<void()> arrange;
    const char* event;      // the event that ends the worker's part
    const char* payload;    // a part of its payload
  } cases[] = {
      {"screen", CaptureMode::screen, [] {}, "capture-added", "\"mode\":\"screen\""},
      {"all", CaptureMode::all, [] {}, "capture-added", "\"mode\":\"all\""},
      {"window without windows", CaptureMode::window, [] {}, "capture-error",
       "\"aucune fenêtre active trouvée\""},
      {"window", CaptureMode::window,
       [this] {
         FakeCaptureWindow w;
         w.handle = 3;
         w.frame = {10, 10, 30, 20};
         w.title = "éditeur";
         w.process_id = 4242;
         fake_.screen().set_windows({w});
       },
       "capture-added", "\"width\":30,\"height\":20,\"mode\":\"window\""},
      {"zone", CaptureMode::zone, [] {}, "overlay-start", "{\"size\":120,\"zoom\":8}"},
      {"repeat without a zone", CaptureMode::repeat, [this] { state_->last_zone.lock()->reset(); },
       "overlay-start", "{\"size\":120,\"zoom\":8}"},
      {"repeat", CaptureMode::repeat,
       [this] { *state_->last_zone.lock() = LastZone{10, 20, 30, 40, 1, 1}; }, "capture-added",
       "\"width\":30,\"height\":40,\"mode\":\"repeat\""},
      {"repeat off the screen", CaptureMode::repeat,
       [this] { *state_->last_zone.lock() = LastZone{-9, 0, 10, 10, 1, 1}; }, "capture-error",
       "\"zone hors de l'écran\""},
      {"delay", CaptureMode::delay, [] {}, "overlay-start", "{\"size\":120,\"zoom\":8}"},
      {"screen without monitors", CaptureMode::screen, [this] { fake_.screen().set_monitors({}); },
       "capture-error", "\"aucun écran trouvé\""},
      {"all with every grab failing", CaptureMode::all,
       [this] { fake_.screen_capture().fail("grab_monitor", "x"); }, "capture-error",
       "\"aucun écran n'a pu être capturé\""},
      {"zone with a failed overlay-start", CaptureMode::zone,
       [this] { fake_.bridge().fail("emit", "page absente"); }, "", ""},
  };
  // Each case resets monitors, windows, scripted failures and events, then moves the clock 60 s
  // on, past the 45-second rule, because the previous case may have left the capture stamped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.screen().set_monitors({FakeMonitor::at(0, 0, 200, 100, 1.0, true)});
    fake_.screen().set_windows({});
    fake_.screen_capture().clear_failure("grab_monitor");
    fake_.bridge().clear_failure("emit");
    fake_.bridge().clear_events();
    env_->advance(seconds(60));
    c.arrange();

    // release_memory_when_quiet is counted as a difference because the bridge's count runs on
    // across all cases.
    const size_t asked_before = fake_.bridge().count("release_memory_when_quiet");
    start_capture(app_, c.mode);
    const size_t asked = fake_.bridge().count("release_memory_when_quiet") - asked_before;
    // An empty event name marks the case whose overlay-start emit fails: no event remains, the
    // capture is ended, and a memory release is asked for once.
    if (*c.event == '\0') {
      EXPECT_TRUE(fake_.bridge().events().empty());
      EXPECT_FALSE(stamped()) << "a failed mode ends the capture";
      EXPECT_EQ(asked, 1u);
      continue;
    }
    auto events = fake_.bridge().events_named(c.event);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_THAT(events[0].payload_json, HasSubstr(c.payload));
    const bool selection = std::string(c.event) == "overlay-start";
    EXPECT_EQ(events[0].target, selection ? std::optional<std::string>("overlay") : std::nullopt);
    EXPECT_EQ(stamped(), selection) << "only a selection keeps the capture under way";
    // The pages give back their caches after a capture, never under an open selection.
    EXPECT_EQ(asked, selection ? 0u : 1u);
    // Cancelling ends any open selection; the check after it expects one more release request in
    // every case, whether or not a selection was open.
    overlay_cancel(app_);
    EXPECT_EQ(fake_.bridge().count("release_memory_when_quiet") - asked_before, asked + 1);
  }
}

TEST_F(CaptureWorkerTest, DelayWaitsThenReadsThePointerAgain) {
  fake_.screen().set_monitors({FakeMonitor::at(0, 0, 200, 100, 1.0, true), FakeMonitor::at(200, 0, 300, 100)});
  fake_.screen().set_cursor({10, 10});
  state_->settings.lock()->delaySeconds = 5;
  env_->set_on_sleep([this](std::chrono::nanoseconds d) {
    // Only the 5 s countdown sleep moves the pointer, onto the second monitor at x 250, so during
    // the earlier 200 ms sleep the pointer is still at (10, 10).
    if (d == seconds(5)) fake_.screen().set_cursor({250, 50});
  });
  start_capture(app_, CaptureMode::delay);
  EXPECT_EQ(env_->sleeps(), (std::vector<std::chrono::nanoseconds>{milliseconds(200), seconds(5)}));
  auto frame = overlay_frame(app_);
  ASSERT_TRUE(frame.ok());
  // The first two frame bytes, read little-endian, give the overlay monitor's width: 300 is the
  // second monitor, while 200 would be the first, which held the pointer before the countdown.
  EXPECT_EQ((*frame)[0] | ((*frame)[1] << 8), 300) << "the monitor under the pointer after the countdown";
}

// The pointer comes from the grab's own connection: a main loop slow to answer (or unable to)
// does not hold the capture up, and a failed read falls back to the desktop origin.
TEST_F(CaptureWorkerTest, ReadsThePointerOnTheGrabsConnection) {
  struct Case {
    const char* name;
    const char* failing;   // the service whose pointer read fails
    uint32_t frame_width;  // the monitor the selection opened on
  } cases[] = {
      {"both answer", "", 300},
      {"the window framework's read fails", "display", 300},
      {"the grab's read fails", "grab", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.screen().set_monitors({FakeMonitor::at(0, 0, 200, 100, 1.0, true), FakeMonitor::at(200, 0, 300, 100)});
    fake_.screen().set_cursor({250, 50});
    fake_.display().clear_failure("cursor_position");
    fake_.screen_capture().clear_failure("cursor_position");
    // A failure is scripted only on the service the case names. The display's read is never
    // called, so its failure changes nothing, while a failed grab read falls back to the origin
    // (0, 0), which lies on the 200-wide first monitor.
    if (std::string(c.failing) == "display") fake_.display().fail("cursor_position", "x");
    if (std::string(c.failing) == "grab") fake_.screen_capture().fail("cursor_position", "x");
    fake_.display().clear_log();
    fake_.screen_capture().clear_log();
    // Moving 60 s on keeps the previous case's capture from blocking this start.
    env_->advance(seconds(60));
    start_capture(app_, CaptureMode::zone);
    auto frame = overlay_frame(app_);
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ((*frame)[0] | ((*frame)[1] << 8), c.frame_width);
    EXPECT_EQ(fake_.display().count("cursor_position"), 0u) << "never through the main thread";
    EXPECT_EQ(fake_.screen_capture().count("cursor_position"), 1u);
    overlay_cancel(app_);
  }
}

TEST_F(CaptureWorkerTest, HugeDelaySaturates) {
  state_->settings.lock()->delaySeconds = std::numeric_limits<uint64_t>::max();
  start_capture(app_, CaptureMode::delay);
  // The two sleeps are the 200 ms pause and the countdown, and the countdown is clamped rather
  // than overflowed.
  ASSERT_EQ(env_->sleeps().size(), 2u);
  EXPECT_EQ(env_->sleeps()[1], std::chrono::nanoseconds::max());
  // countdown_duration turns seconds into nanoseconds and saturates. nanoseconds::max is about
  // 9,223,372,036.85 s, so 9,223,372,036 s still fits, and one second more becomes the maximum.
  EXPECT_EQ(countdown_duration(3), seconds(3));
  EXPECT_EQ(countdown_duration(9'223'372'036), seconds(9'223'372'036));
  EXPECT_EQ(countdown_duration(9'223'372'037), std::chrono::nanoseconds::max());
}

class NoOverlayWindowTest : public testing::FlowTest {};

TEST_F(NoOverlayWindowTest, EndsTheCaptureWithAnError) {
  // Every window exists except the overlay, so the zone mode cannot open its selection.
  create_windows({"main", "helper", "toast"});
  start_capture(app_, CaptureMode::zone);
  auto errors = fake_.bridge().events_named("capture-error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].payload_json, "\"fenêtre inconnue : overlay\"");
  // The failure unwinds both the capture stamp and pending_overlay, which leaves the next start
  // free.
  EXPECT_FALSE(state_->capture_started.lock()->has_value());
  EXPECT_FALSE(state_->pending_overlay.lock()->has_value());
}

}  // namespace
}  // namespace tilora
