/*
 * Helpers that set up an X11 scene for capture tests and run child programs. WindowManager spawns
 * openbox and polls the root window's _NET_SUPPORTING_WM_CHECK property until it appears; on
 * destruction it stops openbox and waits for the property to vanish. load_png decodes a file into
 * tightly packed RGBA, crop cuts a rectangle out of such an image, and show_on_root paints one as
 * the root window background. Every function that opens its own display connection first calls
 * init_xlib_threads, so XInitThreads runs once, before any connection.
 */
#include "support/capture_support.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

#include "support/services_support.h"

extern char** environ;

namespace tilora::capture_test {
namespace {

using namespace std::chrono_literals;

// Reports to stderr and aborts the whole process, not only the current test.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "[capture tests] %s\n", what.c_str());
  std::abort();
}

pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH for args[0] and hands the child this process's environment, DISPLAY
  // included; -1 means the child could not start.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

bool wm_check_published(::Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  // Asks for one item of type WINDOW; the property counts as published only when exactly one item
  // comes back.
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                        XA_WINDOW, &type, &format, &items, &remaining,
                                        &data) == Success &&
                     items == 1;
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace

void init_xlib_threads() {
  // The function-local static makes XInitThreads run on the first call only, even when several
  // threads call at once.
  static const bool initialised = XInitThreads() != 0;
  (void)initialised;
}

WindowManager::WindowManager() {
  init_xlib_threads();
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) die("no X display");
  pid_ = spawn({"openbox", "--sm-disable"});
  if (pid_ < 0) die("openbox does not start");
  // Polls at most 200 times, 25 ms apart, so about 5 s; running_ stays false if openbox never
  // publishes, and the constructor carries on.
  for (int i = 0; i < 200 && !running_; ++i) {
    running_ = wm_check_published(display);
    if (!running_) std::this_thread::sleep_for(25ms);
  }
  XCloseDisplay(display);
  // Openbox publishes the check window before it has finished taking over the screen.
  std::this_thread::sleep_for(200ms);
}

WindowManager::~WindowManager() {
  // Nothing to stop when spawning failed.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Reaps the child so it does not linger as a zombie.
  waitpid(pid_, &status, 0);
  // Its check window goes with its connection; wait for that so the next test starts clean.
  init_xlib_threads();
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  // Waits at most 100 × 10 ms for the property to disappear.
  for (int i = 0; i < 100 && wm_check_published(display); ++i) std::this_thread::sleep_for(10ms);
  XCloseDisplay(display);
}

RgbaImage load_png(const std::filesystem::path& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (pixbuf == nullptr) die("cannot read " + path.string() + ": " + error->message);
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  RgbaImage image(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Source rows are stride bytes apart and may be padded; e.g. with 3 channels and stride 32,
      // pixel (2, 1) starts at byte 38, while its destination starts at (width + 2) * 4.
      const guchar* src = data + size_t(y) * stride + size_t(x) * channels;
      uint8_t* dst = image.pixels.data() + (size_t(y) * width + x) * 4;
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = channels == 4 ? src[3] : 255;
    }
  }
  g_object_unref(pixbuf);
  return image;
}

void show_on_root(const RgbaImage& image) {
  init_xlib_threads();
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) die("no X display");
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  // The loop below writes B, G, R, 0 bytes, which read as a little-endian 32-bit pixel give
  // 0x00RRGGBB; that layout matches only these masks.
  if (depth != 24 || visual->red_mask != 0xFF0000 || visual->blue_mask != 0xFF) {
    die("the test display is not 24-bit TrueColor");
  }
  // XDestroyImage frees the data with free().
  auto* data = static_cast<char*>(std::malloc(image.pixels.size()));
  for (size_t i = 0; i < size_t{image.width} * image.height; ++i) {
    const uint8_t* p = image.pixels.data() + i * 4;
    data[i * 4 + 0] = static_cast<char>(p[2]);
    data[i * 4 + 1] = static_cast<char>(p[1]);
    data[i * 4 + 2] = static_cast<char>(p[0]);
    data[i * 4 + 3] = 0;
  }
  XImage* ximage = XCreateImage(display, visual, 24, ZPixmap, 0, data, image.width,
                                image.height, 32, 0);
  // The byte order is set explicitly so the server reads each 32-bit pixel as laid out above.
  ximage->byte_order = LSBFirst;
  const Pixmap pixmap = XCreatePixmap(display, root, image.width, image.height, 24);
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XPutImage(display, pixmap, gc, ximage, 0, 0, 0, 0, image.width, image.height);
  // The background is kept by the server, so the pixmap can be freed right after; XSync makes sure
  // every request has reached the server before the connection closes.
  XSetWindowBackgroundPixmap(display, root, pixmap);
  XClearWindow(display, root);
  XFreeGC(display, gc);
  XFreePixmap(display, pixmap);
  XDestroyImage(ximage);
  XSync(display, False);
  XCloseDisplay(display);
}

int run(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  // A child killed by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> run_reading_output(const std::vector<std::string>& argv) {
  std::string output;
  // Any nonzero status, including a normal exit with a nonzero code, gives none even when output
  // was captured.
  if (services_test::run_pumping(argv, &output) != 0) return std::nullopt;
  return output;
}

RgbaImage crop(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  RgbaImage out(w, h);
  for (uint32_t row = 0; row < h; ++row) {
    // One memcpy per row; e.g. with x 10 and y 5 in an image 100 wide, row 0 starts at source byte
    // (5 * 100 + 10) * 4 = 2040.
    std::memcpy(out.pixels.data() + size_t{row} * w * 4,
                image.pixels.data() + ((size_t{y} + row) * image.width + x) * 4, size_t{w} * 4);
  }
  return out;
}

}  // namespace tilora::capture_test
