// Windows and monitors of the desktop backend on the headless display: queries from worker
// threads, physical sizes, the close request, covering a monitor, and monitor lookups that
// answer none outside every monitor.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "support/bridge_support.h"

// Xlib last: its macros clash with the names above.
#include <gdk/gdkx.h>
#undef Status
#undef None
#undef Bool

namespace tilora {
namespace {

using bridge_support::DesktopHarness;
using namespace std::chrono_literals;

class WindowsDisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    harness_ = new DesktopHarness();
    harness_->add_file("/blank.html", "<!doctype html><title>vide</title>", "text/html");
  }
  static void TearDownTestSuite() {
    delete harness_;
    harness_ = nullptr;
  }
  DesktopHarness& h() { return *harness_; }
  DesktopPlatform& p() { return harness_->platform(); }

  // Worker thread. The window's current size as GTK knows it, in logical pixels.
  std::pair<int, int> size_of(const std::string& label) {
    return p().main_thread().call([&] {
      int w = 0, hgt = 0;
      if (GtkWidget* widget = p().gtk_windows().widget(label)) {
        gtk_window_get_size(GTK_WINDOW(widget), &w, &hgt);
      }
      return std::pair<int, int>(w, hgt);
    });
  }
  // Worker thread. Polls until the window reaches `size` or a second passed.
  std::pair<int, int> wait_size(const std::string& label, std::pair<int, int> size) {
    for (int i = 0; i < 50 && size_of(label) != size; ++i) std::this_thread::sleep_for(20ms);
    return size_of(label);
  }

  static DesktopHarness* harness_;
};
DesktopHarness* WindowsDisplayTest::harness_ = nullptr;

TEST_F(WindowsDisplayTest, MonitorLookupsAnswerNoneOutsideEveryMonitor) {
  h().run([&] {
    auto& display = p().display();
    auto monitors = display.monitors();
    ASSERT_TRUE(monitors.ok()) << monitors.error();
    ASSERT_EQ(monitors->size(), 1u);
    const DisplayMonitor& screen = monitors->front();
    EXPECT_EQ(screen.position, (PhysicalPoint{0, 0}));
    EXPECT_EQ(screen.size, (PhysicalSize{3840, 2160}));
    EXPECT_EQ(screen.scale_factor, 1.0);
    EXPECT_LE(screen.work_area.width, screen.size.width);

    // Xvfb marks no monitor primary, and GDK would call the first one primary anyway.
    auto primary = display.primary_monitor();
    ASSERT_TRUE(primary.ok());
    EXPECT_FALSE(primary->has_value());

    struct Case {
      PhysicalPoint point;
      bool inside;
    };
    for (const Case& c : {Case{{0, 0}, true}, Case{{3839, 2159}, true}, Case{{3840, 10}, false},
                          Case{{10, 2160}, false}, Case{{-1, 0}, false}}) {
      auto found = display.monitor_at(c.point);
      ASSERT_TRUE(found.ok());
      EXPECT_EQ(found->has_value(), c.inside) << c.point.x << "," << c.point.y;
      if (c.inside && found->has_value()) {
        EXPECT_EQ(**found, screen);
      }
    }
  });
}

TEST_F(WindowsDisplayTest, CursorPositionIsReadInPhysicalPixels) {
  h().run([&] {
    ASSERT_EQ(std::system("xdotool mousemove 1234 567"), 0);
    auto position = p().display().cursor_position();
    ASSERT_TRUE(position.ok()) << position.error();
    EXPECT_EQ(*position, (PhysicalPoint{1234, 567}));
  });
}

// Worker thread. Whether the X server shows the window of `label` (its own X window).
bool viewable_on_server(DesktopPlatform& platform, const std::string& label) {
  return platform.main_thread().call([&] {
    GtkWidget* widget = platform.gtk_windows().widget(label);
    GdkWindow* surface = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!surface) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(GDK_WINDOW_XDISPLAY(surface), GDK_WINDOW_XID(surface), &attributes)) return false;
    return attributes.map_state == IsViewable;
  });
}

TEST_F(WindowsDisplayTest, SeveralWindowsHiddenAtOnceAreOffTheScreenOnReturn) {
  h().run([&] {
    ASSERT_TRUE(p().main_thread().call([&] {
      for (const char* label : {"one", "two", "three"}) {
        WindowDecl decl{.label = label, .page = "blank.html"};
        if (!p().windows().create(decl).ok()) return false;
      }
      return true;
    }));
    auto& windows = p().windows();
    const std::vector<std::string> labels{"one", "absent", "two", "three"};
    ASSERT_TRUE(windows.show("one").ok());
    ASSERT_TRUE(windows.show("two").ok());
    for (int i = 0; i < 250 && !(viewable_on_server(p(), "one") && viewable_on_server(p(), "two")); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(viewable_on_server(p(), "one") && viewable_on_server(p(), "two"));
    auto hidden = windows.hide_all_and_wait(labels);
    ASSERT_TRUE(hidden.ok()) << hidden.error();
    EXPECT_TRUE(*hidden);
    EXPECT_FALSE(viewable_on_server(p(), "one"));
    EXPECT_FALSE(viewable_on_server(p(), "two"));

    // Shown a moment ago and not mapped yet: hidden once the window manager has mapped it.
    ASSERT_TRUE(windows.show("three").ok());
    hidden = windows.hide_all_and_wait(labels);
    ASSERT_TRUE(hidden.ok());
    EXPECT_FALSE(viewable_on_server(p(), "three"));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(viewable_on_server(p(), "three")) << "no late map after the return";

    hidden = windows.hide_all_and_wait(labels);
    ASSERT_TRUE(hidden.ok());
    EXPECT_FALSE(*hidden) << "none was on screen";
  });
}

TEST_F(WindowsDisplayTest, RequestsFromWorkersAreCarriedOutAndQueriesAnswer) {
  h().run([&] {
    WindowDecl decl;
    decl.label = "fixed";
    decl.page = "blank.html";
    decl.width = 320;
    decl.height = 214;
    decl.resizable = false;
    decl.decorations = false;
    decl.transparent = true;
    decl.always_on_top = true;
    decl.skip_taskbar = true;
    ASSERT_TRUE(p().main_thread().call([&] { return p().windows().create(decl); }).ok());
    auto& windows = p().windows();
    EXPECT_TRUE(windows.exists("fixed"));
    EXPECT_FALSE(windows.exists("absent"));
    EXPECT_EQ(windows.is_visible("fixed").value(), false);
    EXPECT_EQ(wait_size("fixed", {320, 214}), (std::pair{320, 214}));

    // A fixed-size window still follows the core's sizes.
    EXPECT_TRUE(windows.show("fixed").ok());
    EXPECT_TRUE(windows.set_size("fixed", {240, 240}).ok());
    // A show counts from its request, a hide once the main thread has run it.
    EXPECT_EQ(windows.is_visible("fixed").value(), true);
    EXPECT_EQ(wait_size("fixed", {240, 240}), (std::pair{240, 240}));
    EXPECT_EQ(windows.scale_factor("fixed").value(), 1.0);
    EXPECT_EQ(windows.is_minimized("fixed").value(), false);
    EXPECT_TRUE(windows.hide("fixed").ok());
    for (int i = 0; i < 250 && windows.is_visible("fixed").value(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(windows.is_visible("fixed").value(), false);

    // Whether a window exists or is shown is known without a turn of the main loop, even a
    // stuck one, and hiding windows none of which is shown does not wait for it either.
    std::promise<void> release;
    std::atomic<bool> stuck{false};
    p().main_thread().post([&stuck, done = release.get_future().share()] {
      stuck = true;
      done.wait_for(10s);
    });
    while (!stuck) std::this_thread::sleep_for(1ms);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(windows.exists("fixed"));
    EXPECT_FALSE(windows.exists("absent"));
    EXPECT_EQ(windows.is_visible("fixed").value(), false);
    EXPECT_EQ(windows.hide_all_and_wait({"fixed", "absent"}).value(), false);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    release.set_value();

    // Off the main thread a request for an unknown label cannot fail; on it, it does.
    EXPECT_TRUE(windows.show("absent").ok());
    EXPECT_FALSE(p().main_thread().call([&] { return windows.show("absent"); }).ok());
    EXPECT_FALSE(windows.is_visible("absent").ok());
  });
}

TEST_F(WindowsDisplayTest, CloseRequestsReachTheHandlerAndCanBePrevented) {
  h().run([&] {
    std::vector<std::string> closes;
    bool keep = true;
    (void)p().main_thread().call([&] {
      p().windows().set_event_handler([&](const std::string& label, WindowEvent& event) {
        if (event.kind != WindowEventKind::CloseRequested) return;
        closes.push_back(label);
        event.prevent_close = keep;
      });
      WindowDecl decl{.label = "closable", .page = "blank.html"};
      return p().windows().create(decl);
    });
    ASSERT_TRUE(p().windows().show("closable").ok());  // GTK ignores closing unrealized windows
    auto request_close = [&] {
      p().main_thread().call([&] {
        gtk_window_close(GTK_WINDOW(p().gtk_windows().widget("closable")));
        return true;
      });
      std::this_thread::sleep_for(100ms);
    };
    request_close();
    EXPECT_TRUE(p().windows().exists("closable"));
    keep = false;
    request_close();
    EXPECT_FALSE(p().windows().exists("closable"));
    EXPECT_EQ(closes, (std::vector<std::string>{"closable", "closable"}));
    p().main_thread().call([&] {
      p().windows().set_event_handler({});
      return true;
    });
  });
}

TEST_F(WindowsDisplayTest, CoverMonitorGivesTheWindowTheWholeMonitor) {
  h().run([&] {
    WindowDecl decl{.label = "cover", .page = "blank.html", .width = 800, .height = 600,
                    .decorations = false, .resizable = false};
    ASSERT_TRUE(p().main_thread().call([&] { return p().windows().create(decl); }).ok());
    auto monitors = p().display().monitors();
    ASSERT_TRUE(monitors.ok());
    ASSERT_TRUE(p().windows().cover_monitor("cover", monitors->front()).ok());
    ASSERT_TRUE(p().windows().show("cover").ok());
    EXPECT_EQ(wait_size("cover", {3840, 2160}), (std::pair{3840, 2160}));
    auto origin = p().main_thread().call([&] {
      int x = -1, y = -1;
      gtk_window_get_position(GTK_WINDOW(p().gtk_windows().widget("cover")), &x, &y);
      return std::pair<int, int>(x, y);
    });
    EXPECT_EQ(origin, (std::pair{0, 0}));
    EXPECT_TRUE(p().windows().hide("cover").ok());
  });
}

}  // namespace
}  // namespace tilora
