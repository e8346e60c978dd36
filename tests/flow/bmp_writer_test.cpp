#include "flow/bmp_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace tilora {
namespace {

// The whole file of a 2x2 image, written out by hand: any misplaced header field, a top-down
// row order or a swapped channel shows up as a differing byte.
TEST(EncodeBmp, TwoByTwoImageByteForByte) {
  RgbaImage image(2, 2);
  image.pixels = {
      1,  2,  3,  4,   5,  6,  7,  8,    // top row
      10, 20, 30, 0,   40, 50, 60, 255,  // bottom row; alpha 0 keeps its colour
  };

  const std::vector<uint8_t> expected = {
      // file header
      'B', 'M', 154, 0, 0, 0,  // file size 14 + 124 + 16
      0, 0, 0, 0,              // reserved
      138, 0, 0, 0,            // pixel data offset
      // version 5 info header
      124, 0, 0, 0,            // header size
      2, 0, 0, 0,              // width
      2, 0, 0, 0,              // height, positive: bottom-up
      1, 0,                    // planes
      32, 0,                   // bits per pixel
      3, 0, 0, 0,              // bit fields
      16, 0, 0, 0,             // image size
      0, 0, 0, 0, 0, 0, 0, 0,  // resolution
      0, 0, 0, 0, 0, 0, 0, 0,  // colours used, important
      0, 0, 0xFF, 0,           // red mask
      0, 0xFF, 0, 0,           // green mask
      0xFF, 0, 0, 0,           // blue mask
      0, 0, 0, 0xFF,           // alpha mask
      'B', 'G', 'R', 's',      // colour space 'sRGB', little-endian
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // end points
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // gamma red, green, blue
      4, 0, 0, 0,                          // intent: images
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // profile data, size, reserved
      // pixels: bottom row first, blue green red alpha
      30, 20, 10, 0,   60, 50, 40, 255,
      3,  2,  1,  4,   7,  6,  5,  8,
  };

  EXPECT_EQ(encode_bmp(image), expected);
}

TEST(EncodeBmp, SizesFollowTheImage) {
  struct Case {
    uint32_t width, height;
    size_t file_size;
  };
  for (const Case& c : {Case{1, 1, 142}, Case{3, 1, 150}, Case{0, 0, 138}}) {
    RgbaImage image(c.width, c.height);
    const auto bmp = encode_bmp(image);
    ASSERT_EQ(bmp.size(), c.file_size) << c.width << "x" << c.height;
    // the info header plus pixels is what a paste of a bitmap sees: 128 bytes for one pixel
    EXPECT_EQ(bmp.size() - 14, 124 + size_t{c.width} * c.height * 4);
  }
}

}  // namespace
}  // namespace tilora
