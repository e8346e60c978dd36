/*
 * Tests the grabbing functions against fake monitors filled with one solid colour, so a pixel's
 * red value tells which monitor or window it came from. capture_monitor_at picks the monitor under
 * the point, else the primary, else the first. capture_all_monitors stitches every monitor onto
 * one canvas, capture_active_window picks a candidate window and cuts it from the screen, and
 * capture_last_zone cuts a saved zone again.
 */
#include "flow/grabbing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "flow_fixture.h"

namespace tilora {
namespace {

using testing::FlowTest;

class GrabbingTest : public FlowTest {
 protected:
  FakeMonitor coloured(int32_t x, int32_t y, uint32_t w, uint32_t h, uint8_t r, bool primary = false,
                       uint8_t alpha = 255) {
    // Red alone identifies the monitor; alpha is a parameter so that a test can hand back
    // transparent pixels.
    FakeMonitor m = FakeMonitor::at(x, y, w, h, 1.0, primary);
    m.image = solid(w, h, r, 0, 0, alpha);
    return m;
  }
  const uint8_t* pixel(const RgbaImage& image, uint32_t x, uint32_t y) {
    // This is the byte offset of pixel (x, y) in RGBA rows: on a 180-wide canvas, (100, 0) starts
    // at byte 400.
    return &image.pixels[(size_t{y} * image.width + x) * 4];
  }
  ScreenCapture& screen() { return fake_.screen_capture(); }
};

TEST_F(GrabbingTest, MonitorAtPointElsePrimaryElseFirst) {
  // Alpha 0 from the layer: a monitor shot comes out opaque all the same.
  fake_.screen().set_monitors({coloured(0, 0, 100, 50, 1, false, 0), coloured(100, 0, 80, 40, 2, true, 0)});
  struct Case {
    const char* name;
    int32_t x, y;
    uint8_t red;
    int32_t origin_x;
  } cases[] = {
      {"first monitor", 10, 10, 1, 0},
      {"second monitor", 150, 10, 2, 100},
      {"gap under the second: primary", 150, 45, 2, 100},
      {"far away: primary", -5000, -5000, 2, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The point (150, 45) is within the second monitor's columns but below its 40 rows, so no
    // monitor holds it and the primary is used, as for (-5000, -5000).
    auto shot = capture_monitor_at(screen(), c.x, c.y);
    ASSERT_TRUE(shot.ok()) << shot.error();
    EXPECT_EQ(shot->image.pixels[0], c.red);
    // Byte 3 is alpha: both monitors return alpha 0, yet the shot comes out opaque.
    EXPECT_EQ(shot->image.pixels[3], 255);
    EXPECT_EQ(shot->origin_x, c.origin_x);
  }

  fake_.screen().set_monitors({coloured(0, 0, 100, 50, 1), coloured(100, 0, 80, 40, 2)});
  auto first = capture_monitor_at(screen(), -1, -1);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->image.pixels[0], 1) << "no primary: the first monitor";

  fake_.screen().set_monitors({});
  auto none = capture_monitor_at(screen(), 0, 0);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "aucun écran trouvé");

  fake_.screen().set_monitors({coloured(0, 0, 100, 50, 1)});
  fake_.screen_capture().fail("grab_monitor", "lecture impossible");
  auto failed = capture_monitor_at(screen(), 0, 0);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "lecture impossible");
}

TEST_F(GrabbingTest, AllMonitorsStitchedAtTheirPositions) {
  // Left 100 x 50 at (0, 10); right 80 x 40 at (100, 0): union 180 x 60.
  fake_.screen().set_monitors({coloured(0, 10, 100, 50, 1), coloured(100, 0, 80, 40, 2)});
  auto canvas = capture_all_monitors(screen());
  ASSERT_TRUE(canvas.ok()) << canvas.error();
  // The canvas spans x 0 to 180 and y 0 to 60, the union of both frames, with its origin at the
  // union's top-left corner.
  EXPECT_EQ(canvas->width, 180u);
  EXPECT_EQ(canvas->height, 60u);
  const uint8_t black[4] = {0, 0, 0, 255};
  // Areas that no monitor covers stay black and opaque, as at (0, 0), which lies above the left
  // monitor because that monitor starts at y 10.
  EXPECT_TRUE(std::equal(black, black + 4, pixel(*canvas, 0, 0))) << "uncovered top-left corner";
  EXPECT_TRUE(std::equal(black, black + 4, pixel(*canvas, 179, 59))) << "uncovered bottom-right";
  // The left monitor lands 10 rows down and reaches row 59 at its right-hand column 99.
  EXPECT_EQ(pixel(*canvas, 0, 10)[0], 1);
  EXPECT_EQ(pixel(*canvas, 99, 59)[0], 1);
  EXPECT_EQ(pixel(*canvas, 100, 0)[0], 2);
  EXPECT_EQ(pixel(*canvas, 179, 39)[0], 2);
  EXPECT_EQ(pixel(*canvas, 100, 0)[3], 255);
}

TEST_F(GrabbingTest, AllMonitorsOverlapAndFailures) {
  // A clone overlapping the first: the later monitor covers the shared area.
  fake_.screen().set_monitors({coloured(0, 0, 100, 50, 1), coloured(50, 0, 100, 50, 2)});
  auto canvas = capture_all_monitors(screen());
  ASSERT_TRUE(canvas.ok());
  EXPECT_EQ(canvas->width, 150u);
  EXPECT_EQ(pixel(*canvas, 49, 0)[0], 1);
  // The two monitors share x 50 to 99, and column 50 already shows red 2, so the second monitor,
  // drawn later, wins there.
  EXPECT_EQ(pixel(*canvas, 50, 0)[0], 2);

  fake_.screen_capture().fail("grab_monitor", "lecture impossible");
  auto none = capture_all_monitors(screen());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "aucun écran n'a pu être capturé");

  // When the monitor list itself fails, its own message comes back rather than the one for no
  // grabbed monitor.
  fake_.screen_capture().fail("monitors", "liste impossible");
  auto unlisted = capture_all_monitors(screen());
  ASSERT_FALSE(unlisted.ok());
  EXPECT_EQ(unlisted.error(), "liste impossible");
}

class WindowChoiceTest : public GrabbingTest {
 protected:
  void SetUp() override {
    GrabbingTest::SetUp();
    FakeMonitor m = FakeMonitor::at(0, 0, 400, 300, 1.0, true);
    m.image = solid(400, 300, 9, 9, 9);
    fake_.screen().set_monitors({m});
  }
  static FakeCaptureWindow window(WindowHandle handle, PhysicalRect frame, std::string title,
                                  uint32_t pid = 4242, bool minimized = false) {
    FakeCaptureWindow w;
    w.handle = handle;
    w.frame = frame;
    w.title = std::move(title);
    w.process_id = pid;
    w.minimized = minimized;
    // Each window's own image is coloured by its handle, while the monitor is 9, so a red of 9
    // proves the image was cut from the screen.
    w.image = solid(frame.width, frame.height, static_cast<uint8_t>(handle), 0, 0);
    return w;
  }
  // Passes this process's id, so windows that carry it count as the program's own and are skipped.
  Result<RgbaImage> grab() { return capture_active_window(screen(), static_cast<uint32_t>(::getpid())); }
};

TEST_F(WindowChoiceTest, ForegroundFirstElseFirstTitled) {
  const uint32_t own = static_cast<uint32_t>(::getpid());
  // Windows 1 to 4 are never candidates: they are the program's own, minimised, one pixel wide and
  // one pixel high. Window 5 is a candidate without a title, and window 6 is the first titled
  // candidate, so 30 x 20 is the fallback size.
  fake_.screen().set_windows({
      window(1, {10, 10, 50, 40}, "ours", own),
      window(2, {10, 10, 50, 40}, "minimised", 4242, true),
      window(3, {10, 10, 1, 40}, "one pixel wide"),
      window(4, {10, 10, 50, 1}, "one pixel high"),
      window(5, {20, 30, 60, 50}, ""),
      window(6, {100, 100, 30, 20}, "titled"),
      window(7, {200, 100, 70, 20}, "foreground"),
  });
  struct Case {
    const char* name;
    std::optional<WindowHandle> foreground;
    uint32_t width, height;
  } cases[] = {
      {"foreground candidate", 7, 70, 20},
      {"untitled foreground is still chosen", 5, 60, 50},
      {"our own foreground window: first titled", 1, 30, 20},
      {"minimised foreground: first titled", 2, 30, 20},
      {"one-pixel foreground: first titled", 3, 30, 20},
      {"no foreground: first titled", std::nullopt, 30, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A foreground candidate is taken even without a title; a foreground window that fails the
    // checks, or no foreground at all, falls back to the first titled one.
    fake_.screen().set_foreground_window(c.foreground);
    auto image = grab();
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->pixels[0], 9) << "cut from the screen, not the window's own image";
  }
}

TEST_F(WindowChoiceTest, NoCandidateOrNoTitleIsAnError) {
  const uint32_t own = static_cast<uint32_t>(::getpid());
  const std::vector<std::vector<FakeCaptureWindow>> layouts = {
      {},
      {window(1, {0, 0, 50, 50}, "ours", own), window(2, {0, 0, 50, 50}, "min", 4242, true)},
      {window(3, {0, 0, 50, 50}, "")},
  };
  fake_.screen().set_foreground_window(std::nullopt);
  // No windows, only excluded ones, or only an untitled one all give the same error, since without
  // a foreground a candidate needs a title.
  for (const auto& layout : layouts) {
    fake_.screen().set_windows(layout);
    auto image = grab();
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error(), "aucune fenêtre active trouvée");
  }
  // A failed window list passes its own message through.
  fake_.screen_capture().fail("windows", "liste des fenêtres illisible");
  auto failed = grab();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "liste des fenêtres illisible");
}

TEST_F(WindowChoiceTest, WindowOffItsCentreMonitorUsesItsOwnImage) {
  // Centre in a gap: cut from the primary monitor; only one column of it lies there.
  fake_.screen().set_windows({window(8, {399, 100, 2000, 20}, "wide")});
  fake_.screen().set_foreground_window(8);
  // The centre x is 399 + 1000 = 1399, beyond the 400-wide monitor, so the window's own 2000-pixel
  // image is used, with alpha 255.
  auto image = grab();
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 2000u);
  EXPECT_EQ(image->pixels[0], 8) << "the window's own pixels";
  EXPECT_EQ(image->pixels[3], 255);

  // Partly on screen: the visible part is cut from the monitor.
  fake_.screen().set_windows({window(8, {-20, 10, 40, 20}, "edge")});
  auto part = grab();
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(part->width, 20u);
  EXPECT_EQ(part->pixels[0], 9);
}

TEST_F(GrabbingTest, LastZoneAgain) {
  fake_.screen().set_monitors({coloured(0, 0, 100, 50, 1, true), coloured(100, 0, 10, 10, 2)});
  struct Case {
    const char* name;
    LastZone zone;
    std::optional<std::pair<uint32_t, uint32_t>> size;
    uint8_t red;
  } cases[] = {
      {"inside the second monitor", {2, 2, 5, 5, 101, 1}, std::pair{5u, 5u}, 2},
      {"x -8 on a 10-pixel zone keeps 2", {-8, 0, 10, 10, 101, 1}, std::pair{2u, 10u}, 2},
      {"x -9 keeps 1", {-9, 0, 10, 10, 101, 1}, std::nullopt, 0},
      {"monitor unplugged: the primary", {0, 0, 30, 30, 5001, 1}, std::pair{30u, 30u}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The zone's coordinates are read against the monitor it picks: (2, 2) yields red 2, the
    // second monitor at x 100, not the first monitor under desktop point (2, 2).
    auto image = capture_last_zone(screen(), c.zone);
    // A cut keeping fewer than two columns is refused with the off-screen error.
    if (!c.size) {
      ASSERT_FALSE(image.ok());
      EXPECT_EQ(image.error(), "zone hors de l'écran");
      continue;
    }
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image->width, c.size->first);
    EXPECT_EQ(image->height, c.size->second);
    EXPECT_EQ(image->pixels[0], c.red);
  }
}

}  // namespace
}  // namespace tilora
