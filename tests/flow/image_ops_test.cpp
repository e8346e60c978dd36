/*
 * Tests the image helpers on small hand-built pixels. crop_region clips a rectangle to the image
 * and refuses results under two pixels in either direction or out of range, force_opaque touches
 * only alpha, and draw_over composites by source alpha.
 */
#include "flow/image_ops.h"

#include <gtest/gtest.h>

#include <limits>

namespace tilora {
namespace {

// A w x h image whose pixel (x, y) is (x, y, 7, 200): every copied pixel says where it came from.
RgbaImage numbered(uint32_t w, uint32_t h) {
  RgbaImage image(w, h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &image.pixels[(size_t{y} * w + x) * 4];
      // Position is stored in red and green, which would wrap past 255; the test images stay under
      // 256 pixels across, so each value stays unique.
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 7;
      p[3] = 200;
    }
  }
  return image;
}

struct CropCase {
  const char* name;
  int64_t x, y, width, height;
  bool some;
  uint32_t out_width, out_height, first_x, first_y;
};

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(CropRegion, ClipsToTheImageAndNeedsTwoPixelsEachWay) {
  const RgbaImage image = numbered(100, 50);
  // Origins and sizes are int64, so clipping must survive overflow. (3, 4) with kMax sizes clips
  // to 100 - 3 = 97 by 50 - 4 = 46. An origin plus size beyond int64, as with kMax + kMax, yields
  // no crop, and a kMin origin with kMax size ends at -1, left of the image.
  const CropCase cases[] = {
      {"inside", 10, 5, 20, 10, true, 20, 10, 10, 5},
      {"whole", 0, 0, 100, 50, true, 100, 50, 0, 0},
      {"x -9 keeps one column", -9, 0, 10, 10, false, 0, 0, 0, 0},
      {"x -8 keeps two columns", -8, 0, 10, 10, true, 2, 10, 0, 0},
      {"y -8 keeps two rows", 0, -8, 10, 10, true, 10, 2, 0, 0},
      {"past the right edge", 95, 40, 20, 20, true, 5, 10, 95, 40},
      {"one column at the right edge", 99, 0, 10, 10, false, 0, 0, 0, 0},
      {"width 1", 10, 10, 1, 10, false, 0, 0, 0, 0},
      {"height 1", 10, 10, 10, 1, false, 0, 0, 0, 0},
      {"negative size", 50, 20, -10, -10, false, 0, 0, 0, 0},
      {"wholly outside", 200, 200, 10, 10, false, 0, 0, 0, 0},
      {"huge size", 3, 4, kMax, kMax, true, 97, 46, 3, 4},
      {"huge origin and size", kMax, kMax, kMax, kMax, false, 0, 0, 0, 0},
      {"lowest origin, huge size", kMin, kMin, kMax, kMax, false, 0, 0, 0, 0},
      {"lowest origin, size reaching in", kMin, 0, kMax, 10, false, 0, 0, 0, 0},
  };
  // Each case checks the size and buffer length, and that the first and last pixels name the
  // clipped rectangle's corners.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cut = crop_region(image, c.x, c.y, c.width, c.height);
    ASSERT_EQ(cut.has_value(), c.some);
    if (!cut) continue;
    EXPECT_EQ(cut->width, c.out_width);
    EXPECT_EQ(cut->height, c.out_height);
    ASSERT_EQ(cut->pixels.size(), size_t{c.out_width} * c.out_height * 4);
    EXPECT_EQ(cut->pixels[0], c.first_x);
    EXPECT_EQ(cut->pixels[1], c.first_y);
    // The last pixel is the bottom-right one of the clipped rectangle.
    const size_t last = cut->pixels.size() - 4;
    EXPECT_EQ(cut->pixels[last], c.first_x + c.out_width - 1);
    EXPECT_EQ(cut->pixels[last + 1], c.first_y + c.out_height - 1);
  }
}

TEST(ForceOpaque, SetsOnlyAlpha) {
  RgbaImage image(2, 1);
  image.pixels = {10, 20, 30, 0, 1, 2, 3, 128};
  force_opaque(image);
  // Colours stay as given even where alpha was 0.
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{10, 20, 30, 255, 1, 2, 3, 255}));
}

TEST(DrawOver, TransparentKeepsOpaqueReplacesHalfBlends) {
  RgbaImage canvas(3, 1);
  canvas.pixels = {100, 100, 100, 255, 100, 100, 100, 255, 100, 100, 100, 255};
  RgbaImage source(3, 1);
  source.pixels = {0, 0, 0, 0, 200, 0, 50, 255, 200, 200, 200, 128};
  draw_over(canvas, source, 0, 0);
  EXPECT_EQ(canvas.pixels[0], 100);  // alpha 0 leaves the canvas
  EXPECT_EQ(canvas.pixels[4], 200);  // alpha 255 replaces
  EXPECT_EQ(canvas.pixels[6], 50);
  // Alpha 128 mixes about half: 100 + (200 - 100) x 128 / 255 is about 150, so one unit of
  // rounding is allowed either way.
  EXPECT_NEAR(canvas.pixels[8], 150, 1);  // half way
  // The canvas alpha stays 255 after blending over an opaque pixel.
  EXPECT_EQ(canvas.pixels[11], 255);
}

}  // namespace
}  // namespace tilora
