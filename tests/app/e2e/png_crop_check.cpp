// Checks that a capture holds exactly the pixels of a reference picture at a given place:
//   png_crop_check <capture.png> <reference.png> <x> <y>
// The reference is the picture the desktop showed pixel for pixel, so the capture must equal
// its crop at (x, y) of the capture's own size, colour for colour, every pixel opaque.
// Exit 0 on a match; 1 with the first differing pixel on standard error; 2 on bad input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/png_reader.h"

namespace {

bool parse_coordinate(const char* text, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  long x = 0;
  long y = 0;
  if (argc != 5 || !parse_coordinate(argv[3], x) || !parse_coordinate(argv[4], y)) {
    std::fprintf(stderr, "usage: %s <capture.png> <reference.png> <x> <y>\n", argv[0]);
    return 2;
  }
  auto capture = tilora::read_png_file(argv[1]);
  auto reference = tilora::read_png_file(argv[2]);
  if (!capture || !reference) {
    std::fprintf(stderr, "cannot read: %s\n", (!capture ? capture.error() : reference.error()).c_str());
    return 2;
  }
  if (x + capture->width > reference->width || y + capture->height > reference->height) {
    std::fprintf(stderr, "a %ux%u crop at %ld,%ld leaves the %ux%u reference\n", capture->width,
                 capture->height, x, y, reference->width, reference->height);
    return 1;
  }
  for (uint32_t row = 0; row < capture->height; ++row) {
    for (uint32_t col = 0; col < capture->width; ++col) {
      const uint8_t* got = &capture->pixels[(size_t{row} * capture->width + col) * 4];
      const uint8_t* want =
          &reference->pixels[((size_t(y) + row) * reference->width + size_t(x) + col) * 4];
      if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2] || got[3] != 255) {
        std::fprintf(stderr, "pixel %u,%u of the capture is %u,%u,%u,%u, the screen had %u,%u,%u\n", col,
                     row, got[0], got[1], got[2], got[3], want[0], want[1], want[2]);
        return 1;
      }
    }
  }
  return 0;
}
