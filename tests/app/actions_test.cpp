/*
 * Tests of run_action on the shell fixture. Each capture mode name starts exactly one worker
 * thread, and a capture already under way blocks a new one. "settings" and "about" show and
 * restore the gallery and send it an open-panel event. Names that differ in case or whitespace do
 * nothing, and "quit" ends the platform loop with exit code 0.
 */
#include "app/actions.h"

#include <gmock/gmock.h>

#include "shell_fixture.h"

namespace tilora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using RunAction = ShellTest;

TEST_F(RunAction, CaptureNamesStartAWorker) {
  for (const char* mode : {"screen", "all", "window", "zone", "repeat", "delay"}) {
    SCOPED_TRACE(mode);
    // Clearing capture_started below lets each mode start from the idle state.
    const int before = env_->threads_started();
    *state_->capture_started.lock() = std::nullopt;
    on_main([&] { run_action(app_, mode); });
    EXPECT_EQ(env_->threads_started(), before + 1);
  }
}

TEST_F(RunAction, ACaptureUnderWayRefusesAnother) {
  *state_->capture_started.lock() = env_->monotonic_now();
  on_main([&] { run_action(app_, "zone"); });
  EXPECT_EQ(env_->threads_started(), 0);
}

TEST_F(RunAction, SettingsAndAboutOpenTheirPanelInTheGalleryOnly) {
  set_visible("main", false, /*minimized=*/true);
  on_main([&] { run_action(app_, "settings"); });
  on_main([&] { run_action(app_, "about"); });
  EXPECT_TRUE(visible("main"));
  EXPECT_FALSE(fake_.windows().state("main")->minimized);
  EXPECT_THAT(event_texts(), ElementsAre("open-panel \"settings\" -> main", "open-panel \"about\" -> main"));
}

TEST_F(RunAction, GalleryShowsTheGallery) {
  on_main([&] { run_action(app_, "gallery"); });
  EXPECT_TRUE(visible("main"));
}

TEST_F(RunAction, OtherNamesDoNothing) {
  // Matching is exact: case, surrounding spaces, an empty name and a trailing newline all fall
  // through without effect.
  for (const char* name : {"Gallery", "GALLERY", "", " gallery", "gallery ", "Quit", "screen\n"}) {
    on_main([&] { run_action(app_, name); });
  }
  EXPECT_FALSE(visible("main"));
  EXPECT_THAT(event_texts(), IsEmpty());
  EXPECT_EQ(env_->threads_started(), 0);
}

// Runs without the fixture, on a bare FakePlatform, so the exit code comes from the loop itself.
TEST(RunActionQuit, EndsTheLoopWithExitCodeZero) {
  FakePlatform fake;
  App app(fake);
  Result<int> code = fake.run([&] {
    run_action(app, "quit");
    return ok_status();
  });
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace tilora::testing
