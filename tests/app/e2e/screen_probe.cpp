// Looks at what the X screen shows, for the end-to-end scripts that check a window from
// outside, the way a user sees it.
//
//   screen_probe grab X Y W H OUT.png   the root window's pixels in that rectangle, as a PNG
//   screen_probe watch X Y W H MS       grabs the rectangle again and again for MS ms; one line
//                                       a grab: "T L T R B HASH" (T = ms since the start; the
//                                       box L,T..R,B, right and bottom excluded, holds the pixels
//                                       that differ from the rectangle's top-left pixel, 0 0 0 0
//                                       when none do; HASH = a hash of the grab's pixels)
//   screen_probe same A.png B.png       exit 0 when both files hold the same pixels
//
// Exit 0 on success, 1 on a failed check or grab, 2 on bad arguments.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/image.h"
#include "store/dirs.h"
#include "store/png_reader.h"
#include "store/png_writer.h"

// After our own headers: Xlib defines Status as a macro.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Rect {
  long x = 0, y = 0, w = 0, h = 0;
};

bool parse_long(const char* text, long min, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && out >= min;
}

bool parse_rect(char** argv, Rect& r) {
  return parse_long(argv[0], 0, r.x) && parse_long(argv[1], 0, r.y) &&
         parse_long(argv[2], 1, r.w) && parse_long(argv[3], 1, r.h);
}

int shift_of(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// The root window's pixels, opaque RGBA. Without a compositor the root holds what is shown.
bool grab(Display* display, const Rect& r, tilora::RgbaImage& out) {
  XImage* image =
      XGetImage(display, DefaultRootWindow(display), static_cast<int>(r.x), static_cast<int>(r.y),
                static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
  if (!image) return false;
  const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask),
            bs = shift_of(image->blue_mask);
  out = tilora::RgbaImage(static_cast<uint32_t>(r.w), static_cast<uint32_t>(r.h));
  for (long row = 0; row < r.h; ++row) {
    for (long col = 0; col < r.w; ++col) {
      const unsigned long p = XGetPixel(image, static_cast<int>(col), static_cast<int>(row));
      uint8_t* o = &out.pixels[(size_t(row) * size_t(r.w) + size_t(col)) * 4];
      o[0] = static_cast<uint8_t>((p & image->red_mask) >> rs);
      o[1] = static_cast<uint8_t>((p & image->green_mask) >> gs);
      o[2] = static_cast<uint8_t>((p & image->blue_mask) >> bs);
      o[3] = 255;
    }
  }
  XDestroyImage(image);
  return true;
}

uint32_t pixel_at(const tilora::RgbaImage& img, uint32_t x, uint32_t y) {
  uint32_t v = 0;
  std::memcpy(&v, &img.pixels[(size_t(y) * img.width + x) * 4], 4);
  return v;
}

// FNV-1a over the pixels.
uint64_t hash_of(const tilora::RgbaImage& img) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : img.pixels) h = (h ^ b) * 1099511628211ull;
  return h;
}

int watch(Display* display, const Rect& r, long ms) {
  using clock = std::chrono::steady_clock;
  // A line a grab, readable at once by a script that waits for the first one.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto start = clock::now();
  tilora::RgbaImage img;
  while (true) {
    const long t =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
    if (t > ms) break;
    if (!grab(display, r, img)) return 1;
    const uint32_t ground = pixel_at(img, 0, 0);
    uint32_t left = img.width, top = img.height, right = 0, bottom = 0;
    for (uint32_t y = 0; y < img.height; ++y) {
      for (uint32_t x = 0; x < img.width; ++x) {
        if (pixel_at(img, x, y) == ground) continue;
        left = std::min(left, x);
        right = std::max(right, x + 1);
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
      }
    }
    if (right == 0) left = top = 0;
    std::printf("%ld %u %u %u %u %016llx\n", t, left, top, right, bottom,
                static_cast<unsigned long long>(hash_of(img)));
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  std::fflush(stdout);
  return 0;
}

int same(const char* a, const char* b) {
  auto first = tilora::read_png_file(a);
  auto second = tilora::read_png_file(b);
  if (!first || !second) {
    std::fprintf(stderr, "cannot read: %s\n", (!first ? first.error() : second.error()).c_str());
    return 1;
  }
  if (first->width != second->width || first->height != second->height) {
    std::fprintf(stderr, "%ux%u against %ux%u\n", first->width, first->height, second->width,
                 second->height);
    return 1;
  }
  if (first->pixels != second->pixels) {
    std::fprintf(stderr, "same size, different pixels\n");
    return 1;
  }
  return 0;
}

int usage(const char* self) {
  std::fprintf(
      stderr,
      "usage: %s grab X Y W H OUT.png | watch X Y W H MS |\n"
      "       same A.png B.png\n",
      self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage(argv[0]);
  const std::string command = argv[1];
  if (command == "same") return argc == 4 ? same(argv[2], argv[3]) : usage(argv[0]);

  Rect r;
  long ms = 0;
  const bool well_formed = argc >= 6 && parse_rect(argv + 2, r) &&
                           ((command == "grab" && argc == 7) ||
                            (command == "watch" && argc == 7 && parse_long(argv[6], 1, ms)));
  if (!well_formed) return usage(argv[0]);

  Display* display = XOpenDisplay(nullptr);
  // A rectangle off the screen makes XGetImage fail with BadMatch: report it instead of the
  // default handler ending the process.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  if (!display) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  int code = 1;
  tilora::RgbaImage img;
  if (command == "watch") {
    code = watch(display, r, ms);
  } else if (!grab(display, r, img)) {
    std::fprintf(stderr, "the rectangle %ld,%ld %ldx%ld is not on the screen\n", r.x, r.y, r.w,
                 r.h);
  } else {
    const auto written = tilora::write_png(argv[6], img, tilora::FileAccess::user_umask);
    if (written)
      code = 0;
    else
      std::fprintf(stderr, "%s\n", written.error().c_str());
  }
  XCloseDisplay(display);
  return code;
}
