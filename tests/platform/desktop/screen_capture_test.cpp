// The X11 screen-capture layer against a real X server (the test display), with openbox where
// the behaviour depends on a window manager.
#include "platform/desktop/screen_capture_x11.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "support/capture_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace tilora {
namespace {

using namespace std::chrono_literals;
using capture_test::WindowManager;

// The fixture has the screen's full size, 3840x2160, the same mode ScreenResize::restore sets, so
// a whole-screen grab can be compared with it byte for byte.
const char* kFixture = TILORA_FIXTURES_DIR "/desktop-3840x2160.png";

// Compares without printing millions of bytes: the first differing pixel tells the story.
::testing::AssertionResult same_pixels(const RgbaImage& actual, const RgbaImage& expected) {
  // Dimensions are checked first: the byte loop below indexes both buffers with the same i and is
  // only meaningful when both images have the same length.
  if (actual.width != expected.width || actual.height != expected.height) {
    return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height
                                         << ", expected " << expected.width << "x"
                                         << expected.height;
  }
  for (size_t i = 0; i < actual.pixels.size(); ++i) {
    if (actual.pixels[i] != expected.pixels[i]) {
      // Four bytes per pixel: for width 400 and i = 4805, pixel 1201 is column 1201 % 400 = 1, row
      // 1201 / 400 = 3, and byte 4805 % 4 = 1 within it.
      const size_t pixel = i / 4;
      return ::testing::AssertionFailure()
             << "pixel (" << pixel % actual.width << ", " << pixel / actual.width << ") byte "
             << i % 4 << " is " << int(actual.pixels[i]) << ", expected "
             << int(expected.pixels[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// Polls every 10 ms without running any GLib loop, so it suits conditions read from the X server;
// the last call after the deadline still counts a condition that turned true just at the end.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// A plain Xlib top-level window of a solid colour, on a connection of the test's own (not the
// one under test).
class TestWindow {
 public:
  TestWindow(int x, int y, unsigned w, unsigned h, unsigned long rgb) {
    capture_test::init_xlib_threads();
    display_ = XOpenDisplay(nullptr);
    XSetWindowAttributes attributes{};
    // The colour is used as the pixel value directly, as 0xRRGGBB; WindowImageIgnoresWhatCoversIt
    // expects 0xFF0000 to read back as full red.
    attributes.background_pixel = rgb;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), x, y, w, h, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWBackPixel, &attributes);
    // Ask the window manager to keep the requested position.
    XSizeHints hints{};
    // Marking the position as user and program specified is what makes the window manager keep x
    // and y instead of placing the window itself.
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(display_, window_, &hints);
  }
  ~TestWindow() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  Window id() const { return window_; }
  ::Display* display() const { return display_; }

  void set_utf8_title(const std::string& title) {
    XChangeProperty(display_, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
  }
  void set_latin1_title(const std::string& title) {
    XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
  }
  void set_cardinals(const char* name, Atom type, std::vector<long> values) {
    XChangeProperty(display_, window_, atom(name), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
  }
  void set_type(const char* type) {
    set_cardinals("_NET_WM_WINDOW_TYPE", XA_ATOM, {static_cast<long>(atom(type))});
  }

  // Maps the window and, under a window manager, waits until it manages it.
  void show(bool managed) {
    XMapWindow(display_, window_);
    XSync(display_, False);
    // Both properties are written by the window manager once it has framed the window; unmanaged
    // windows skip the wait, as they never get them and would cost the full timeout, and a timeout
    // here does not stop the test.
    if (managed) {
      eventually([&] { return has_property("_NET_FRAME_EXTENTS") && has_property("WM_STATE"); });
    }
    XSync(display_, False);
    // A fixed pause after the sync, before any test reads the window list or the screen.
    std::this_thread::sleep_for(100ms);
  }

  void activate() {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: honoured without focus-stealing checks
    event.xclient.data.l[1] = CurrentTime;
    // The request goes to the root window with the redirect and notify masks, which is where the
    // window manager listens for such client messages.
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display_, False);
  }

  // The window manager's frame around the client: its root-level ancestor, border included.
  PhysicalRect wm_frame() const {
    // Climbs parent by parent until the parent is the root: under a window manager that ancestor
    // is its frame, without one it is the window itself.
    Window current = window_;
    for (;;) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      XQueryTree(display_, current, &root, &parent, &children, &count);
      if (children) XFree(children);
      if (parent == root) break;
      current = parent;
    }
    XWindowAttributes a;
    XGetWindowAttributes(display_, current, &a);
    // XGetWindowAttributes gives the inner size, while x and y are the outer corner: a 400-wide
    // window with a 1-pixel border is 402 wide here.
    return PhysicalRect{a.x, a.y, static_cast<uint32_t>(a.width + 2 * a.border_width),
                        static_cast<uint32_t>(a.height + 2 * a.border_width)};
  }

  PhysicalPoint client_origin() const {
    int x = 0, y = 0;
    Window child = 0;
    // The client area's top-left corner, (0, 0) in the window's own coordinates, expressed in root
    // coordinates.
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return PhysicalPoint{x, y};
  }

 private:
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }
  bool has_property(const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Only whether the property exists matters, so 16 units are enough; the returned type stays 0
    // (None) when the window has no such property.
    XGetWindowProperty(display_, window_, atom(name), 0, 16, False, AnyPropertyType, &type,
                       &format, &items, &remaining, &data);
    if (data) XFree(data);
    return type != 0;
  }

  ::Display* display_ = nullptr;
  Window window_ = 0;
};

// A failed listing becomes a test failure and an empty list, so the contains checks that follow
// fail instead of dereferencing an error.
std::vector<WindowHandle> window_list(X11ScreenCapture& capture) {
  auto list = capture.windows();
  EXPECT_TRUE(list.ok()) << (list.ok() ? "" : list.error());
  return list.ok() ? *list : std::vector<WindowHandle>{};
}

bool contains(const std::vector<WindowHandle>& list, Window window) {
  return std::find(list.begin(), list.end(), window) != list.end();
}

// ---- monitors and grabs -----------------------------------------------------------------------

TEST(X11ScreenCaptureGrab, WholeScreenEqualsThePictureOnTheRoot) {
  WindowManager wm;
  ASSERT_TRUE(wm.running());
  const RgbaImage picture = capture_test::load_png(kFixture);
  capture_test::show_on_root(picture);

  // Both reading paths must give identical pixels, each with a fresh capture object set before its
  // first grab.
  for (bool shared_memory : {true, false}) {
    SCOPED_TRACE(shared_memory ? "XShmGetImage" : "XGetImage");
    X11ScreenCapture capture;
    capture.set_shared_memory_enabled(shared_memory);
    auto monitors = capture.monitors();
    ASSERT_TRUE(monitors.ok()) << monitors.error();
    // The default screen has a single monitor at the origin; the two-monitor layout only exists
    // inside the TwoMonitors fixture.
    ASSERT_EQ(monitors->size(), 1u);
    auto origin = capture.monitor_origin(monitors->front());
    ASSERT_TRUE(origin.ok());
    EXPECT_EQ(*origin, (PhysicalPoint{0, 0}));
    auto image = capture.grab_monitor(monitors->front());
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_TRUE(same_pixels(*image, picture));
    // a second grab reuses the shared segment and still sees the screen
    auto again = capture.grab_monitor(monitors->front());
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(same_pixels(*again, picture));
  }
}

// The segment a burst of grabs shares goes back to the system once grabs stop, and a grab after
// that makes a new one that still sees the screen.
TEST(X11ScreenCaptureGrab, SharedSegmentIsHandedBackAfterGrabsStop) {
  WindowManager wm;
  ASSERT_TRUE(wm.running());
  const RgbaImage picture = capture_test::load_png(kFixture);
  capture_test::show_on_root(picture);
  X11ScreenCapture capture;
  // Grabs 150 ms apart stay within this 300 ms keep, and the 600 ms pause further down exceeds it
  // by a wide margin.
  capture.set_segment_keep(std::chrono::milliseconds(300));
  auto monitors = capture.monitors();
  ASSERT_TRUE(monitors.ok()) << monitors.error();
  // The release of the segment is expected while the default GLib context is iterated, so waiting
  // is done by spinning that context rather than by sleeping alone.
  auto spin = [](std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };

  // Each check follows a 150 ms gap, half the keep, so the segment from the first grab must still
  // be held after every one of them.
  for (int i = 0; i < 4; ++i) {  // grabs closer together than the keep: one segment held
    ASSERT_TRUE(capture.grab_monitor(monitors->front()).ok());
    spin(std::chrono::milliseconds(150));
    EXPECT_TRUE(capture.holds_shared_segment()) << "grab " << i;
  }
  spin(std::chrono::milliseconds(600));
  EXPECT_FALSE(capture.holds_shared_segment());

  // After the release, this grab must set up a new segment and still read the current screen.
  auto image = capture.grab_monitor(monitors->front());
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_TRUE(same_pixels(*image, picture));
  EXPECT_TRUE(capture.holds_shared_segment());
}

// The screen shrinks and grows back under a capture object that keeps its connection and its
// shared-memory image between grabs: each grab must follow the screen of the moment.
class ScreenResize : public ::testing::Test {
 protected:
  // Runs even when the test fails, so later tests find the full 3840x2160 screen again.
  void TearDown() override { restore(); }
  // xrandr reports the output it had to leave without a mode on stderr and fails; the screen
  // is resized all the same.
  static void shrink() { capture_test::run({"sh", "-c", "xrandr --fb 1920x1080 2>/dev/null"}); }
  // The exit status is returned so the test can assert the screen really came back before grabbing
  // it again.
  static int restore() {
    return capture_test::run({"xrandr", "--fb", "3840x2160", "--output", "screen", "--mode",
                              "3840x2160", "--pos", "0x0"});
  }
};

TEST_F(ScreenResize, EachGrabFollowsTheCurrentScreenSize) {
  const RgbaImage picture = capture_test::load_png(kFixture);
  capture_test::show_on_root(picture);
  X11ScreenCapture capture;
  auto grab_only_monitor = [&]() -> Result<RgbaImage> {
    auto monitors = capture.monitors();
    if (!monitors) return std::move(monitors).take_error();
    // Any count other than one makes the helper fail with the count in its message, so a stale
    // monitor list shows up directly.
    if (monitors->size() != 1) return err("monitors: " + std::to_string(monitors->size()));
    return capture.grab_monitor(monitors->front());
  };

  auto full = grab_only_monitor();
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_TRUE(same_pixels(*full, picture));

  // Without a mode on the output there is no RandR monitor: the whole, smaller screen is the
  // one monitor.
  shrink();
  auto small = grab_only_monitor();
  ASSERT_TRUE(small.ok()) << small.error();
  // Shrinking keeps the top-left corner, so the small grab must equal the fixture's top-left
  // 1920x1080 area.
  EXPECT_TRUE(same_pixels(*small, capture_test::crop(picture, 0, 0, 1920, 1080)));

  ASSERT_EQ(restore(), 0);
  auto again = grab_only_monitor();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(same_pixels(*again, picture));
}

// Two monitors side by side over the top half of the screen; the bottom half is no monitor's.
class TwoMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wm_.running());
    // LEFT is tied to the output named screen and RIGHT to no output; together they cover x 0 to
    // 3839 on rows 0 to 1079, leaving rows from 1080 down to no monitor.
    ASSERT_EQ(capture_test::run({"xrandr", "--setmonitor", "LEFT", "1920/508x1080/286+0+0",
                                 "screen"}), 0);
    ASSERT_EQ(capture_test::run({"xrandr", "--setmonitor", "RIGHT", "1920/508x1080/286+1920+0",
                                 "none"}), 0);
  }
  void TearDown() override {
    // Removed in the reverse order of creation; the results are ignored so a failed SetUp still
    // cleans up what it made.
    capture_test::run({"xrandr", "--delmonitor", "RIGHT"});
    capture_test::run({"xrandr", "--delmonitor", "LEFT"});
  }
  WindowManager wm_;
};

TEST_F(TwoMonitors, PointsMapToTheMonitorUnderThemOrToNone) {
  X11ScreenCapture capture;
  auto monitors = capture.monitors();
  ASSERT_TRUE(monitors.ok());
  ASSERT_EQ(monitors->size(), 2u);
  MonitorHandle left = 0, right = 0;
  for (MonitorHandle m : *monitors) {
    auto origin = capture.monitor_origin(m);
    ASSERT_TRUE(origin.ok());
    (origin->x == 0 ? left : right) = m;
    auto primary = capture.is_primary(m);
    ASSERT_TRUE(primary.ok());
    EXPECT_FALSE(*primary) << "the test server marks no primary monitor";
  }
  ASSERT_NE(left, right);
  EXPECT_EQ(*capture.monitor_origin(right), (PhysicalPoint{1920, 0}));

  struct Case {
    PhysicalPoint point;
    std::optional<MonitorHandle> expected;
  };
  // Edge cases: (1919, 1079) is LEFT's last pixel and (1920, 0) RIGHT's first; (100, 1080) is the
  // first row below both, and (-1, 0) and (3840, 10) lie just outside the left and right edges.
  const Case cases[] = {
      {{0, 0}, left},           {{1919, 1079}, left}, {{1920, 0}, right},
      {{3839, 1079}, right},    {{100, 1080}, std::nullopt},
      {{2000, 2000}, std::nullopt}, {{-1, 0}, std::nullopt}, {{3840, 10}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = capture.monitor_from_point(c.point);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, c.expected) << "(" << c.point.x << ", " << c.point.y << ")";
  }
}

TEST_F(TwoMonitors, EachMonitorGrabsItsOwnArea) {
  const RgbaImage picture = capture_test::load_png(kFixture);
  capture_test::show_on_root(picture);
  X11ScreenCapture capture;
  auto monitors = capture.monitors();
  ASSERT_TRUE(monitors.ok());
  for (MonitorHandle m : *monitors) {
    auto origin = capture.monitor_origin(m);
    auto image = capture.grab_monitor(m);
    ASSERT_TRUE(origin.ok() && image.ok());
    // Each monitor's image is the fixture's 1920x1080 area starting at that monitor's x origin on
    // the top row.
    EXPECT_TRUE(same_pixels(*image, capture_test::crop(picture, static_cast<uint32_t>(origin->x),
                                                       0, 1920, 1080)));
  }
}

TEST(X11ScreenCaptureGrab, PointerFollowsTheServer) {
  ::Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  X11ScreenCapture capture;
  for (PhysicalPoint p : {PhysicalPoint{0, 0}, PhysicalPoint{123, 45}, PhysicalPoint{1500, 900}}) {
    XWarpPointer(other, 0, DefaultRootWindow(other), 0, 0, 0, 0, p.x, p.y);
    XSync(other, False);
    auto read = capture.cursor_position();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, p);
  }
  XCloseDisplay(other);
}

TEST(X11ScreenCaptureGrab, UnknownMonitorIsAnError) {
  X11ScreenCapture capture;
  // A handle that monitors() never returned must fail in every call that takes one.
  for (auto result : {capture.is_primary(424242).ok(), capture.monitor_origin(424242).ok(),
                      capture.grab_monitor(424242).ok()}) {
    EXPECT_FALSE(result);
  }
  auto image = capture.grab_monitor(424242);
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error(), "capture d'écran : écran introuvable");
}

// ---- windows under a window manager -------------------------------------------------------------

TEST(X11ScreenCaptureWindows, ListsClientsTopmostFirstWithFramesAndTitles) {
  WindowManager wm;
  ASSERT_TRUE(wm.running());
  TestWindow lower(200, 200, 400, 300, 0xFF0000);
  // Both titles are set so that the UTF-8 _NET_WM_NAME is seen to take precedence over WM_NAME.
  lower.set_utf8_title("Fenêtre d'essai « é »");
  lower.set_latin1_title("ignored when the UTF-8 title exists");
  lower.show(true);
  TestWindow upper(300, 250, 500, 200, 0x0000FF);
  // WM_NAME of type STRING holds Latin-1, so the single byte 0xE9 must come back converted to the
  // UTF-8 é.
  upper.set_latin1_title("Caf\xe9");
  upper.show(true);

  X11ScreenCapture capture;
  auto list = window_list(capture);
  auto lower_at = std::find(list.begin(), list.end(), lower.id());
  auto upper_at = std::find(list.begin(), list.end(), upper.id());
  ASSERT_NE(lower_at, list.end());
  ASSERT_NE(upper_at, list.end());
  // The list runs from topmost down, so the window mapped last appears earlier.
  EXPECT_LT(upper_at, lower_at) << "the window mapped last is on top";

  for (TestWindow* w : {&lower, &upper}) {
    auto frame = capture.window_frame(w->id());
    ASSERT_TRUE(frame.ok()) << frame.error();
    EXPECT_EQ(*frame, w->wm_frame()) << "decorations included, nothing more";
    EXPECT_FALSE(capture.is_minimized(w->id()));
  }
  // The client area lies inside the frame where openbox draws its decorations around it.
  const PhysicalPoint client = lower.client_origin();
  const PhysicalRect frame = *capture.window_frame(lower.id());
  // Under openbox the title bar sits above the client, so the client's top edge lies below the
  // frame's.
  EXPECT_GT(client.y, frame.y);

  EXPECT_EQ(*capture.window_title(lower.id()), "Fenêtre d'essai « é »");
  EXPECT_EQ(*capture.window_title(upper.id()), "Café");
  // A window without _NET_WM_PID reports 0, the same value a vanished window gives below.
  EXPECT_EQ(capture.window_process_id(lower.id()), 0u) << "plain Xlib windows publish no pid";
}

TEST(X11ScreenCaptureWindows, LeavesOutOwnDesktopAndUntitledToolWindows) {
  WindowManager wm;
  ASSERT_TRUE(wm.running());
  TestWindow plain(100, 100, 200, 200, 0x00FF00);
  plain.show(true);
  TestWindow same_pid(150, 150, 200, 200, 0x00FF00);
  // Carrying the test process's own pid is enough for the window to be left out as one of this
  // program's.
  same_pid.set_cardinals("_NET_WM_PID", XA_CARDINAL, {static_cast<long>(getpid())});
  same_pid.show(true);
  TestWindow registered(200, 200, 200, 200, 0x00FF00);
  registered.show(true);
  TestWindow desktop(0, 0, 300, 300, 0x00FF00);
  desktop.set_type("_NET_WM_WINDOW_TYPE_DESKTOP");
  // Desktop windows are not waited for as managed ones, since show(false) skips the frame checks.
  desktop.show(false);
  TestWindow untitled_tool(250, 250, 100, 100, 0x00FF00);
  untitled_tool.set_type("_NET_WM_WINDOW_TYPE_UTILITY");
  untitled_tool.show(true);
  TestWindow titled_tool(300, 300, 100, 100, 0x00FF00);
  titled_tool.set_type("_NET_WM_WINDOW_TYPE_UTILITY");
  titled_tool.set_utf8_title("Outils");
  titled_tool.show(true);

  X11ScreenCapture capture;
  // Registered after the window exists and before the listing, which must then leave it out
  // although it has no pid.
  capture.add_own_window(registered.id());
  const auto list = window_list(capture);
  EXPECT_TRUE(contains(list, plain.id()));
  EXPECT_TRUE(contains(list, titled_tool.id()));
  EXPECT_FALSE(contains(list, same_pid.id()));
  EXPECT_FALSE(contains(list, registered.id()));
  EXPECT_FALSE(contains(list, desktop.id()));
  EXPECT_FALSE(contains(list, untitled_tool.id()));
  // Being left out of the list does not hide the pid: the query still answers for that window.
  EXPECT_EQ(capture.window_process_id(same_pid.id()), static_cast<uint32_t>(getpid()));
}

TEST(X11ScreenCaptureWindows, MinimisedWindowIsReported) {
  WindowManager wm;
  ASSERT_TRUE(wm.running());
  TestWindow window(100, 100, 300, 200, 0x00FF00);
  window.show(true);
  X11ScreenCapture capture;
  EXPECT_FALSE(capture.is_minimized(window.id()));
  // Iconifying goes through the window manager and completes asynchronously, hence the polling
  // before the check.
  XIconifyWindow(window.display(), window.id(), DefaultScreen(window.display()));
  XSync(window.display(), False);
  EXPECT_TRUE(eventually([&] { return capture.is_minimized(window.id()); }));
  auto image = capture.window_image(window.id());
  EXPECT_FALSE(image.ok()) << "a minimised window has nothing on screen to read";
}

TEST(X11ScreenCaptureWindows, ForegroundFollowsTheActiveWindow) {
  WindowManager wm;
  ASSERT_TRUE(wm.running());
  TestWindow first(100, 100, 300, 200, 0x00FF00);
  first.show(true);
  TestWindow second(500, 100, 300, 200, 0x00FF00);
  second.show(true);
  X11ScreenCapture capture;
  // Going back to the first window checks that the answer follows activation and not just the
  // window mapped last.
  for (TestWindow* w : {&first, &second, &first}) {
    w->activate();
    EXPECT_TRUE(eventually([&] { return capture.foreground_window() == w->id(); }))
        << "active window " << w->id();
  }
}

TEST(X11ScreenCaptureWindows, WindowImageIgnoresWhatCoversIt) {
  WindowManager wm;
  ASSERT_TRUE(wm.running());
  TestWindow red(100, 100, 400, 300, 0xFF0000);
  red.show(true);
  TestWindow cover(200, 150, 400, 300, 0x0000FF);
  cover.show(true);

  X11ScreenCapture capture;
  auto frame = capture.window_frame(red.id());
  ASSERT_TRUE(frame.ok());
  auto image = capture.window_image(red.id());
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_EQ(image->width, frame->width);
  ASSERT_EQ(image->height, frame->height);
  const PhysicalPoint client = red.client_origin();
  // Offset of the client area inside the frame-sized image, from the two root-coordinate origins.
  const uint32_t cx = static_cast<uint32_t>(client.x - frame->x);
  const uint32_t cy = static_cast<uint32_t>(client.y - frame->y);
  // Each pixel's red and alpha bytes are set to 255: the whole 400x300 client must read as red
  // although the blue window covers its lower right part on screen.
  RgbaImage expected(400, 300);
  for (size_t i = 0; i < expected.pixels.size(); i += 4) {
    expected.pixels[i] = 255;
    expected.pixels[i + 3] = 255;
  }
  EXPECT_TRUE(same_pixels(capture_test::crop(*image, cx, cy, 400, 300), expected));
}

// ---- without a window manager -------------------------------------------------------------------

TEST(X11ScreenCaptureBareServer, StackingFocusAndClientSideShadows) {
  // No window manager here: windows are mapped where they ask, unframed, and stacked in mapping
  // order.
  TestWindow below(100, 100, 400, 300, 0x00FF00);
  below.show(false);
  TestWindow shadowed(150, 120, 400, 300, 0x00FF00);
  // left, right, top, bottom of shadow drawn by the client around its visible frame
  shadowed.set_cardinals("_GTK_FRAME_EXTENTS", XA_CARDINAL, {5, 6, 7, 8});
  shadowed.show(false);
  // Without a window manager nobody sets an active window, so the foreground must come from the
  // input focus set here.
  XSetInputFocus(shadowed.display(), shadowed.id(), RevertToParent, CurrentTime);
  XSync(shadowed.display(), False);

  X11ScreenCapture capture;
  const auto list = window_list(capture);
  auto below_at = std::find(list.begin(), list.end(), below.id());
  auto shadowed_at = std::find(list.begin(), list.end(), shadowed.id());
  ASSERT_NE(below_at, list.end());
  ASSERT_NE(shadowed_at, list.end());
  EXPECT_LT(shadowed_at, below_at);

  // The client-drawn shadow is cut off each side: x 150 + 5 = 155, y 120 + 7 = 127, width 400 - 5
  // - 6 = 389, height 300 - 7 - 8 = 285.
  EXPECT_EQ(*capture.window_frame(shadowed.id()), (PhysicalRect{155, 127, 389, 285}));
  EXPECT_EQ(*capture.window_frame(below.id()), (PhysicalRect{100, 100, 400, 300}));
  EXPECT_EQ(capture.foreground_window(), std::optional<WindowHandle>(shadowed.id()));
}

TEST(X11ScreenCaptureBareServer, VanishedWindowIsAnErrorNotACrash) {
  // The window is destroyed and its connection closed when the scope ends, so gone names a window
  // the server no longer has.
  Window gone = 0;
  {
    TestWindow window(100, 100, 50, 50, 0);
    window.show(false);
    gone = window.id();
  }
  X11ScreenCapture capture;
  auto frame = capture.window_frame(gone);
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error(), "capture d'écran : fenêtre introuvable");
  EXPECT_FALSE(capture.window_title(gone).ok());
  EXPECT_FALSE(capture.window_image(gone).ok());
  EXPECT_FALSE(capture.is_minimized(gone));
  EXPECT_EQ(capture.window_process_id(gone), 0u);
  EXPECT_FALSE(contains(window_list(capture), gone));
  // the connection is still usable after the errors
  EXPECT_TRUE(capture.monitors().ok());
}

}  // namespace
}  // namespace tilora
