/*
 * Tests the zone-selection overlay from opening to commit or cancel. open_overlay freezes the
 * monitor under the given point into a pending selection and emits overlay-start, and
 * overlay_frame serves that frame to the page as bytes. overlay_ready then places and shows the
 * window, and overlay_commit or overlay_cancel end the selection. The fixture stamps
 * capture_started the way the capture worker does, because commit and cancel must clear it on
 * every path, including failures and a second call. The frame buffer pool is shared between tests,
 * so tests that inspect it drop it first and last.
 */
#include "flow/overlay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "common/frame_buffers.h"
#include "flow_fixture.h"

namespace tilora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class OverlayTest : public testing::FlowTest {
 protected:
  // Two monitors side by side: the left one is 4x3 at x 0 to 3, and the right one is 6x5 from x 4,
  // filled with colour 1,2,3. A point's x therefore picks the monitor, and a frame's width and
  // first pixel show which monitor was frozen.
  void SetUp() override {
    FlowTest::SetUp();
    create_windows();
    FakeMonitor left = FakeMonitor::at(0, 0, 4, 3, 1.0, true);
    FakeMonitor right = FakeMonitor::at(4, 0, 6, 5);
    right.image = solid(6, 5, 1, 2, 3);
    fake_.screen().set_monitors({left, right});
  }
  // A selection under way, as the worker leaves it.
  void open_at(int32_t x, int32_t y) {
    *state_->capture_started.lock() = env_->monotonic_now();
    ASSERT_TRUE(open_overlay(app_, x, y).ok());
  }
  // True while a capture is marked as started; every commit or cancel is expected to clear it.
  bool stamped() { return state_->capture_started.lock()->has_value(); }
};

TEST_F(OverlayTest, OpenKeepsTheFrameAndStartsThePage) {
  // The point (5,1) lies on the right monitor.
  open_at(5, 1);
  EXPECT_THAT(event_texts(), ElementsAre("overlay-start {\"size\":120,\"zoom\":8} -> overlay"));
  EXPECT_THAT(window_calls({"show", "cover_monitor"}), ElementsAre()) << "shown only when ready";

  auto first = overlay_frame(app_);
  auto second = overlay_frame(app_);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*first, *second);
  // The frame is an 8-byte header holding width then height as little-endian 32-bit values, here 6
  // and 5, followed by 6 x 5 RGBA pixels: 8 + 120 = 128 bytes.
  ASSERT_EQ(first->size(), 8u + 6 * 5 * 4);
  EXPECT_EQ(std::vector<uint8_t>(first->begin(), first->begin() + 8),
            (std::vector<uint8_t>{6, 0, 0, 0, 5, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(first->begin() + 8, first->begin() + 12),
            (std::vector<uint8_t>{1, 2, 3, 255}));

  overlay_ready(app_);
  // cover_monitor comes first, with the right monitor's origin and size, then show, then focus.
  EXPECT_THAT(window_calls({"show", "focus", "cover_monitor"}),
              ElementsAre("cover_monitor overlay 4 0 6 5", "show overlay", "focus overlay"));
}

// A selection's frame and the reply made of it serve the next selection instead of new buffers
// (the bridge keeps the reply once the page has its bytes).
TEST_F(OverlayTest, FrameAndReplyAreKeptForTheNextSelection) {
  // Dropping buffers kept by earlier tests makes kept_bytes count only this frame: 1024 x 512 x 4
  // = 2,097,152 bytes.
  frame_buffers().drop();
  FakeMonitor big = FakeMonitor::at(0, 0, 1024, 512, 1.0, true);
  big.image = solid(1024, 512, 9, 8, 7);
  fake_.screen().set_monitors({big});
  const size_t frame_bytes = size_t{1024} * 512 * 4;

  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "cancelled");
    open_at(1, 1);
    auto reply = overlay_frame(app_);
    ASSERT_TRUE(reply.ok());
    const uint8_t* reply_memory = reply->data();
    const std::vector<uint8_t> first = *reply;
    // Returning the reply to the pool lets the next overlay_frame hand back that same memory
    // instead of allocating again.
    frame_buffers().keep(std::move(*reply));
    auto again = overlay_frame(app_);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->data(), reply_memory) << "the kept reply";
    EXPECT_TRUE(*again == first) << "with the same bytes";

    if (commit) {
      ASSERT_TRUE(overlay_commit(app_, 0, 0, 10, 10).ok());
    } else {
      overlay_cancel(app_);
    }
    EXPECT_EQ(frame_buffers().kept_bytes(), frame_bytes) << "the frame, for the next grab";
    // take empties the pool, so the committed round starts from the same state as the cancelled
    // one.
    EXPECT_EQ(frame_buffers().take(frame_bytes).size(), frame_bytes);
  }
  frame_buffers().drop();
}

TEST_F(OverlayTest, SecondOpenReplacesTheFirst) {
  open_at(1, 1);
  open_at(5, 1);
  auto frame = overlay_frame(app_);
  ASSERT_TRUE(frame.ok());
  // Byte 0 is the low byte of the width: 6 rather than 4 shows that the second open replaced the
  // left monitor's frame.
  EXPECT_EQ((*frame)[0], 6);
  EXPECT_EQ(state_->pending_overlay.lock()->value().origin_x, 4);
}

TEST_F(OverlayTest, UnknownMonitorShowsWithoutMoving) {
  open_at(100, 100);  // no monitor there: the primary is frozen, the framework knows none
  EXPECT_FALSE(state_->pending_overlay.lock()->value().monitor.has_value());
  overlay_ready(app_);
  // With no known monitor, cover_monitor is never called: the window is only shown and focused
  // where it is.
  EXPECT_THAT(window_calls({"show", "focus", "cover_monitor"}), ElementsAre("show overlay", "focus overlay"));
}

TEST_F(OverlayTest, FailedStartIsReportedAndKeepsTheFrame) {
  fake_.bridge().fail("emit", "page absente");
  *state_->capture_started.lock() = env_->monotonic_now();
  Status opened = open_overlay(app_, 1, 1);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "page absente");
  EXPECT_TRUE(state_->pending_overlay.lock()->has_value());
}

TEST_F(OverlayTest, CommitCutsRemembersAndSaves) {
  open_at(5, 1);
  // The rectangle is x, y, width, height within the monitor. Clipped to the 6x5 frame, x from -1
  // to 3 becomes 0 to 3 (width 3) and y from 1 to 101 becomes 1 to 5 (height 4), which is what the
  // payload reports.
  Status committed = overlay_commit(app_, -1, 1, 4, 100);
  ASSERT_TRUE(committed.ok()) << committed.error();
  EXPECT_FALSE(stamped());
  EXPECT_FALSE(state_->pending_overlay.lock()->has_value());
  // The zone is remembered exactly as given, followed by the point the selection was opened at.
  EXPECT_EQ(*state_->last_zone.lock(), (LastZone{-1, 1, 4, 100, 5, 1})) << "stored unclipped";
  EXPECT_EQ(env_->threads_started(), 1);
  auto added = fake_.bridge().events_named("capture-added");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_THAT(added[0].payload_json, HasSubstr("\"width\":3,\"height\":4,\"mode\":\"zone\""));
  EXPECT_THAT(window_calls({"hide"}), ElementsAre("hide overlay"));
  EXPECT_EQ(fake_.bridge().count("release_memory_when_quiet"), 1u) << "once the zone is saved";

  // A second commit finds nothing, yet hides the window and ends the capture again.
  *state_->capture_started.lock() = env_->monotonic_now();
  Status again = overlay_commit(app_, 0, 0, 4, 4);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "aucune sélection en cours");
  EXPECT_FALSE(stamped());
}

TEST_F(OverlayTest, RectanglesTooSmallEndTheSelection) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // In turn: width 1, height 1, x 5 with width 4 clipped to the 6-wide monitor (width 1), sums
  // that overflow 64 bits, and negative sizes. Each is refused with the same error.
  const int64_t rects[][4] = {{0, 0, 1, 5}, {0, 0, 5, 1}, {5, 0, 4, 4}, {kMax, kMax, kMax, kMax},
                              {kMin, kMin, kMax, kMax}, {0, 0, -4, -4}};
  *state_->last_zone.lock() = LastZone{1, 2, 3, 4, 5, 6};
  for (const auto& r : rects) {
    SCOPED_TRACE(::testing::Message() << r[0] << " " << r[1] << " " << r[2] << " " << r[3]);
    open_at(5, 1);
    Status committed = overlay_commit(app_, r[0], r[1], r[2], r[3]);
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.error(), "zone trop petite");
    EXPECT_FALSE(stamped());
    EXPECT_FALSE(state_->pending_overlay.lock()->has_value());
  }
  // A refused zone leaves the remembered zone alone and starts no save thread.
  EXPECT_EQ(*state_->last_zone.lock(), (LastZone{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(env_->threads_started(), 0);
}

TEST_F(OverlayTest, CancelAndFrameWithoutSelection) {
  set_visible("main", true);
  state_->main_was_visible = true;
  open_at(1, 1);
  overlay_cancel(app_);
  EXPECT_FALSE(stamped());
  // The gallery is shown again because main_was_visible was set before the selection.
  EXPECT_THAT(window_calls({"hide", "show"}), ElementsAre("hide overlay", "show main"));
  overlay_cancel(app_);  // harmless
  auto frame = overlay_frame(app_);
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error(), "aucune sélection en cours");
  EXPECT_TRUE(fake_.bridge().events_named("capture-added").empty());
}

}  // namespace
}  // namespace tilora
