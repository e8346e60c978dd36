#include "flow/text_recognition.h"

#include <gtest/gtest.h>

#include <fstream>

#include "flow_fixture.h"
#include "flow/bmp_writer.h"
#include "store/png_writer.h"

namespace tilora {
namespace {

TEST(ToGrey, Rec709LumaRoundedHalfAwayFromZero) {
  struct Case {
    uint8_t r, g, b, a;
    uint8_t grey;
  } cases[] = {
      {255, 0, 0, 255, 54},  {0, 255, 0, 255, 182}, {0, 0, 255, 255, 18},
      {255, 255, 255, 255, 255}, {0, 0, 0, 255, 0},  {10, 20, 30, 0, 19},  // alpha ignored
      {128, 128, 128, 255, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
    RgbaImage image(1, 1);
    image.pixels = {c.r, c.g, c.b, c.a};
    const GreyImage grey = to_grey(image);
    ASSERT_EQ(grey.pixels.size(), 1u);
    EXPECT_EQ(grey.pixels[0], c.grey);
  }
}

TEST(RecognitionSize, ReducesOnlyPastTheLimit) {
  struct Case {
    uint32_t w, h, limit;
    GreySize expected;
  } cases[] = {
      {3840, 2160, 2600, {2600, 1462}},  // 1462.5 truncated
      {5000, 3000, 2600, {2600, 1560}},
      {2600, 100, 2600, {2600, 100}},    // a side equal to the limit stays
      {10000, 3, 2600, {2600, 1}},       // 0.78 raised to 1
      {100, 5000, 2600, {52, 2600}},
      {5, 5, 0, {1, 1}},                 // a limit of 0 counts as 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " limit " << c.limit);
    EXPECT_EQ(recognition_size(c.w, c.h, c.limit), c.expected);
  }
}

GreyImage grey_of(uint32_t w, uint32_t h, std::vector<uint8_t> pixels) {
  GreyImage g;
  g.width = w;
  g.height = h;
  g.pixels = std::move(pixels);
  return g;
}

TEST(ResizeCatmullRom, Table) {
  // A uniform picture stays uniform: the weights are normalised.
  const GreyImage flat = resize_catmull_rom(grey_of(8, 6, std::vector<uint8_t>(48, 77)), {3, 2});
  EXPECT_EQ(flat.pixels, std::vector<uint8_t>(6, 77));

  // Halving a 4-pixel row [0, 0, 255, 255]: the kernel, widened twice, reaches all four
  // pixels; weights 0.867, 0.867, 0.227, -0.070 normalised give 255 x 0.15625 / 1.890625.
  const GreyImage step = resize_catmull_rom(grey_of(4, 1, {0, 0, 255, 255}), {2, 1});
  EXPECT_EQ(step.pixels, (std::vector<uint8_t>{21, 234}));

  // Same size: an exact copy.
  const GreyImage same = resize_catmull_rom(grey_of(2, 2, {1, 2, 3, 4}), {2, 2});
  EXPECT_EQ(same.pixels, (std::vector<uint8_t>{1, 2, 3, 4}));

  // Vertical pass first: a 1-pixel-wide column is reduced like the row above.
  const GreyImage column = resize_catmull_rom(grey_of(1, 4, {0, 0, 255, 255}), {1, 2});
  EXPECT_EQ(column.pixels, (std::vector<uint8_t>{21, 234}));
}

class OcrJobTest : public testing::FlowTest {};

TEST_F(OcrJobTest, GivesTheEngineAReducedGreyPictureAndJoinsItsLines) {
  const auto file = dir_ / "text.png";
  ASSERT_TRUE(write_png(file, solid(3000, 10, 255, 255, 255), FileAccess::owner_only).ok());
  fake_.text_recognizer().set_max_dimension(1500);
  fake_.text_recognizer().set_lines({"Facture", "N° 12"});

  auto text = ocr_job(fake_.text_recognizer(), file);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "Facture\nN° 12");
  auto seen = fake_.text_recognizer().last_image();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->width, 1500u);
  EXPECT_EQ(seen->height, 5u);
  EXPECT_EQ(seen->pixels, std::vector<uint8_t>(1500 * 5, 255));
}

TEST_F(OcrJobTest, DefaultLimitNoLinesAndErrors) {
  const auto file = dir_ / "wide.png";
  ASSERT_TRUE(write_png(file, solid(2601, 2, 0, 0, 0), FileAccess::owner_only).ok());
  auto empty = ocr_job(fake_.text_recognizer(), file);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
  EXPECT_EQ(fake_.text_recognizer().last_image()->width, kDefaultRecognitionLimit);

  fake_.text_recognizer().fail("recognize", "reconnaissance de texte : moteur en panne");
  auto failed = ocr_job(fake_.text_recognizer(), file);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "reconnaissance de texte : moteur en panne");

  // An unreadable file gives the reader's text, and the engine is not asked.
  const size_t asked = fake_.text_recognizer().count("recognize");
  auto missing = ocr_job(fake_.text_recognizer(), dir_ / "missing.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("os error 2"), std::string::npos) << missing.error();
  EXPECT_EQ(fake_.text_recognizer().count("recognize"), asked);
}

// Capture files are read like every other image: BMP as well as PNG, and a header that
// declares more pixels than the limits is refused before any pixel memory is taken.
TEST_F(OcrJobTest, ReadsTheCaptureThroughTheImageCodec) {
  auto write_bytes = [](const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  };
  const auto bmp = dir_ / "pasted.png";
  const std::vector<uint8_t> bytes = encode_bmp(solid(4, 2, 255, 255, 255));
  write_bytes(bmp, bytes);
  auto text = ocr_job(fake_.text_recognizer(), bmp);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(fake_.text_recognizer().last_image()->width, 4u);

  // 20000 x 20000 RGB with no pixel data.
  const std::vector<uint8_t> huge{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                                  0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x4E, 0x20, 0x00, 0x00, 0x4E, 0x20,
                                  0x08, 0x02, 0x00, 0x00, 0x00, 0x6C, 0x12, 0xD1, 0x6E, 0x00, 0x00, 0x00,
                                  0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  write_bytes(dir_ / "huge.png", huge);
  const size_t asked = fake_.text_recognizer().count("recognize");
  auto refused = ocr_job(fake_.text_recognizer(), dir_ / "huge.png");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "image of 400000000 pixels exceeds the limit of 268435456 pixels");
  EXPECT_EQ(fake_.text_recognizer().count("recognize"), asked);
}

}  // namespace
}  // namespace tilora
