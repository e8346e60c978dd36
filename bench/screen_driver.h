// Input sent as the X server's own events (XTest) and parts of the screen read back from the
// server, for the benches that time from an input to what the screen shows: what a user sees is
// what the server holds once the window's frame has been drawn into it.
// One connection of its own: use an instance from one thread at a time.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <time.h>
// Xlib's own name for its result type would hide the program's.
#undef Status

#include <algorithm>
#include <cstdint>

namespace tilora {

// Milliseconds on the monotonic clock. Any thread.
inline double monotonic_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

class ScreenDriver {
 public:
  ScreenDriver() : display_(XOpenDisplay(nullptr)) {}
  ~ScreenDriver() {
    if (display_) XCloseDisplay(display_);
  }
  ScreenDriver(const ScreenDriver&) = delete;
  ScreenDriver& operator=(const ScreenDriver&) = delete;

  bool ok() const { return display_ != nullptr; }

  // The origin of the viewable top-level window of `width` × `height` (without a window
  // manager, the program's own window), or of the largest one when none has that size.
  bool find_window(int width, int height, int& x, int& y) {
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return false;
    long best = -1;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
      const long area = (a.width == width && a.height == height) ? (1L << 40) : long(a.width) * a.height;
      if (area > best) {
        best = area;
        x = a.x;
        y = a.y;
      }
    }
    if (children) XFree(children);
    return best >= 0;
  }

  void move(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
  }
  void button(bool press) {
    XTestFakeButtonEvent(display_, 1, press ? True : False, CurrentTime);
    XFlush(display_);
  }
  void tap(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
  }

  // A hash of the screen's row `y` from `x0` to `x1` (excluded), cut to the screen.
  uint64_t row(int x0, int x1, int y) {
    const int screen = DefaultScreen(display_);
    x0 = std::max(0, x0);
    x1 = std::min(DisplayWidth(display_, screen), x1);
    if (x1 <= x0 || y < 0 || y >= DisplayHeight(display_, screen)) return 0;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x0, y, unsigned(x1 - x0), 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    uint64_t h = 0xcbf29ce484222325ull;
    for (int x = 0; x < x1 - x0; ++x) h = (h ^ XGetPixel(image, x, 0)) * 0x100000001b3ull;
    XDestroyImage(image);
    return h;
  }

 private:
  ::Display* display_;
};

}  // namespace tilora
