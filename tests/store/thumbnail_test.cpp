#include "store/thumbnail.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "common/test_images.h"

namespace tilora {
namespace {


uint8_t red_at(const RgbaImage& image, uint32_t x, uint32_t y) {
  return image.pixels[(size_t{y} * image.width + x) * 4];
}

struct SizeCase {
  uint32_t w, h, expected_w, expected_h;
};

TEST(ThumbnailSize, FitsTheBoxWithTruncatedSides) {
  const SizeCase cases[] = {
      {400, 400, 400, 400}, {10, 400, 10, 400},   {1920, 1080, 400, 225}, {2560, 1440, 400, 225},
      {3840, 2160, 400, 225}, {1366, 768, 400, 224}, {1000, 3000, 133, 400}, {3440, 1440, 400, 167},
      {401, 401, 400, 400}, {401, 400, 400, 399},   {400, 401, 399, 400},   {539, 300, 399, 222},
      {5000, 10, 400, 1},   {12000, 1, 400, 1},     {0, 500, 1, 400},       {0, 0, 0, 0},
  };
  for (const SizeCase& c : cases) {
    const ThumbnailSize size = thumbnail_size(c.w, c.h);
    EXPECT_EQ(size.width, c.expected_w) << c.w << "x" << c.h;
    EXPECT_EQ(size.height, c.expected_h) << c.w << "x" << c.h;
    const RgbaImage thumb = make_thumbnail(RgbaImage(c.w, c.h));
    EXPECT_EQ(thumb.width, c.expected_w) << c.w << "x" << c.h;
    EXPECT_EQ(thumb.height, c.expected_h) << c.w << "x" << c.h;
    EXPECT_EQ(thumb.pixels.size(), size_t{thumb.width} * thumb.height * 4);
  }
}

TEST(MakeThumbnail, ImageThatFitsComesBackIdentical) {
  for (const auto& [w, h] : {std::pair{400u, 400u}, {10u, 400u}, {3u, 7u}}) {
    RgbaImage image(w, h);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 31 + 7);
    const RgbaImage thumb = make_thumbnail(image);
    EXPECT_EQ(thumb.width, w);
    EXPECT_EQ(thumb.height, h);
    EXPECT_EQ(thumb.pixels, image.pixels);
  }
}

TEST(MakeThumbnail, ZeroWidthGivesTransparentImage) {
  const RgbaImage thumb = make_thumbnail(RgbaImage(0, 500));
  ASSERT_EQ(thumb.width, 1u);
  ASSERT_EQ(thumb.height, 400u);
  for (uint8_t byte : thumb.pixels) ASSERT_EQ(byte, 0);
}

// 1366 x 768 has blocks of about 3.4 pixels; 2 x 120000 has blocks 300 rows tall, past what
// 16-bit column sums can hold.
TEST(MakeThumbnail, UniformColourStaysExact) {
  for (const auto& [w, h] : {std::pair{1366u, 768u}, {2u, 120000u}}) {
    const RgbaImage thumb = make_thumbnail(solid(w, h, 12, 200, 255, 77));
    ASSERT_EQ(thumb.width, thumbnail_size(w, h).width);
    for (size_t i = 0; i < thumb.pixels.size(); i += 4) {
      ASSERT_EQ(thumb.pixels[i], 12) << w << "x" << h;
      ASSERT_EQ(thumb.pixels[i + 1], 200);
      ASSERT_EQ(thumb.pixels[i + 2], 255);
      ASSERT_EQ(thumb.pixels[i + 3], 77);
    }
  }
}

// 800 x 800 halves exactly, so each target pixel is the mean of one 2 x 2 block: the four
// channels carry block sums 0, 1, 2 and 1020 to check rounding half up, per channel.
TEST(MakeThumbnail, AveragesEachChannelRoundingHalfUp) {
  RgbaImage image(800, 800);
  for (uint32_t y = 0; y < 800; ++y) {
    for (uint32_t x = 0; x < 800; ++x) {
      uint8_t* p = &image.pixels[(size_t{y} * 800 + x) * 4];
      const bool corner = x % 2 == 0 && y % 2 == 0;
      const bool diagonal = (x + y) % 2 == 0;
      p[0] = 0;
      p[1] = corner ? 1 : 0;    // sum 1: 0.25 rounds down to 0
      p[2] = diagonal ? 1 : 0;  // sum 2: 0.5 rounds up to 1
      p[3] = 255;
    }
  }
  image.pixels[(size_t{1} * 800 + 1) * 4 + 3] = 254;  // block (0,0) alpha sum 1019: 254.75 -> 255
  const RgbaImage thumb = make_thumbnail(image);
  ASSERT_EQ(thumb.width, 400u);
  ASSERT_EQ(thumb.height, 400u);
  for (size_t i = 0; i < thumb.pixels.size(); i += 4) {
    ASSERT_EQ(thumb.pixels[i], 0);
    ASSERT_EQ(thumb.pixels[i + 1], 0);
    ASSERT_EQ(thumb.pixels[i + 2], 1);
    ASSERT_EQ(thumb.pixels[i + 3], 255);
  }
}

// Single-precision block bounds, transposed for rows: with a ratio of 405/400 the block of
// target 319 ends one pixel late (source 323 and 324), so source 324 counts in two blocks;
// with 430/400 the blocks of targets 199 and 200 skip source 215. Exact arithmetic would
// give one-pixel blocks here.
TEST(MakeThumbnail, BlockBoundsFollowSinglePrecision) {
  for (const bool transposed : {false, true}) {
    const auto make = [transposed](uint32_t long_side) {
      return transposed ? RgbaImage(1, long_side) : RgbaImage(long_side, 1);
    };
    // One pixel across: pixel i is source row or column i either way.
    const auto set_red = [](RgbaImage& image, uint32_t i, uint8_t v) { image.pixels[size_t{i} * 4] = v; };
    const auto thumb_red = [transposed](const RgbaImage& thumb, uint32_t i) {
      return transposed ? red_at(thumb, 0, i) : red_at(thumb, i, 0);
    };

    RgbaImage overlap = make(405);
    set_red(overlap, 324, 200);
    const RgbaImage thumb_overlap = make_thumbnail(overlap);
    EXPECT_EQ(thumb_red(thumb_overlap, 318), 0);
    EXPECT_EQ(thumb_red(thumb_overlap, 319), 100);  // (0 + 200 + 1) / 2
    EXPECT_EQ(thumb_red(thumb_overlap, 320), 100);  // (200 + 0 + 1) / 2
    EXPECT_EQ(thumb_red(thumb_overlap, 321), 0);

    RgbaImage gap = make(430);
    set_red(gap, 215, 255);
    const RgbaImage thumb_gap = make_thumbnail(gap);
    for (uint32_t i = 0; i < 400; ++i) ASSERT_EQ(thumb_red(thumb_gap, i), 0) << i << " " << transposed;
  }
}

}  // namespace
}  // namespace tilora
