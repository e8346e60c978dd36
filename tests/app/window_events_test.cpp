/*
 * Sends window_event_handler each window label and event kind, then checks whether the close was
 * prevented and whether the window is still visible. The table shows that a close request on any
 * of the four windows is turned into a hide. It also shows that losing focus hides only the
 * helper. In every case the window still exists afterwards. The second test fills the overlay's
 * pending state first and checks that closing the overlay empties it.
 */
#include "app/window_events.h"

#include <gmock/gmock.h>

#include "shell_fixture.h"

namespace tilora::testing {
namespace {

// One table row: the window label, the event sent, whether the handler must set prevent_close, and
// whether the window is visible afterwards.
struct EventCase {
  const char* label;
  WindowEventKind kind;
  bool prevented;
  bool visible_after;
};

using WindowEvents = ShellTest;

TEST_F(WindowEvents, CloseHidesAndOnlyTheHelperHidesOnFocusLoss) {
  const EventCase cases[] = {
      {"main", WindowEventKind::CloseRequested, true, false},
      {"helper", WindowEventKind::CloseRequested, true, false},
      {"toast", WindowEventKind::CloseRequested, true, false},
      {"overlay", WindowEventKind::CloseRequested, true, false},
      {"helper", WindowEventKind::FocusLost, false, false},
      {"main", WindowEventKind::FocusLost, false, true},
      {"toast", WindowEventKind::FocusLost, false, true},
      {"helper", WindowEventKind::FocusGained, false, true},
  };
  for (const EventCase& c : cases) {
    // The trace joins the label and the numeric event kind, so a failure names its row.
    SCOPED_TRACE(std::string(c.label) + " " + std::to_string(static_cast<int>(c.kind)));
    // Each row starts with its window shown, so a hide can be seen.
    set_visible(c.label, true);
    WindowEvent event{c.kind};
    on_main([&] { window_event_handler(app_, c.label, event); });
    EXPECT_EQ(event.prevent_close, c.prevented);
    EXPECT_EQ(visible(c.label), c.visible_after);
    // Hiding never destroys the window; a later show can reuse it.
    EXPECT_TRUE(fake_.windows().exists(c.label));
  }
}

TEST_F(WindowEvents, ClosingTheOverlayCancelsTheSelection) {
  *state_->pending_overlay.lock() = PendingOverlay{solid(4, 4, 1, 2, 3), std::nullopt, 0, 0};
  *state_->capture_started.lock() = env_->monotonic_now();
  set_visible("overlay", true);
  WindowEvent event{WindowEventKind::CloseRequested};
  on_main([&] { window_event_handler(app_, "overlay", event); });
  EXPECT_TRUE(event.prevent_close);
  EXPECT_FALSE(visible("overlay"));
  // Both values were set before the close, so finding them empty shows that closing the overlay
  // cancelled the pending selection.
  EXPECT_FALSE(state_->pending_overlay.lock()->has_value());
  EXPECT_FALSE(state_->capture_started.lock()->has_value());
}

}  // namespace
}  // namespace tilora::testing
