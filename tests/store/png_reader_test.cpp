/*
 * Tests decode_png and read_png_file against PNGs written with plain libpng. Every colour type and
 * depth must expand to 8-bit RGBA, codec errors must pass through as text, and oversized
 * declarations must fail without their memory being taken. File errors must carry the OS text.
 * SourcePng describes one input and its expected pixels, and libpng_encode turns it into bytes.
 * The memory test decodes in a forked child so the child's own peak resident size can be measured.
 */
#include "store/png_reader.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tilora {
namespace {

namespace fs = std::filesystem;

struct SourcePng {
  const char* name;
  uint32_t w, h;
  int color_type, bit_depth, interlace;
  std::vector<uint8_t> rows;  // packed rows as libpng takes them
  // An empty palette means no PLTE chunk is written, and an empty palette_alpha means no tRNS
  // chunk.
  std::vector<png_color> palette;
  std::vector<uint8_t> palette_alpha;
  // The decoded RGBA bytes expected for this case, four per pixel.
  std::vector<uint8_t> expected_rgba;
};

// This is libpng's write callback: the io pointer is the vector passed to png_set_write_fn, and
// each call appends one block.
void append(png_structp png, png_bytep data, size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Writes a PNG with plain libpng, in the form other programs might hand us.
std::vector<uint8_t> libpng_encode(const SourcePng& s) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, s.w, s.h, s.bit_depth, s.color_type, s.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.palette_alpha.empty())
    png_set_tRNS(png, info, s.palette_alpha.data(), static_cast<int>(s.palette_alpha.size()), nullptr);
  png_write_info(png, info);
  // The row size is derived from the packed rows, so `rows` must hold exactly h equal rows. For
  // example, the 1-bit grey case is 3 pixels in 1 byte per row.
  const size_t row_bytes = s.rows.size() / s.h;
  std::vector<png_bytep> rows(s.h);
  // The rows are copied because png_write_image takes non-const row pointers.
  std::vector<uint8_t> data = s.rows;
  for (uint32_t y = 0; y < s.h; ++y) rows[y] = data.data() + y * row_bytes;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The bytes are deterministic, i * 37 + 11 taken mod 256. For example, i = 0 gives 11 and i = 7
// gives 270, which wraps to 14.
std::vector<uint8_t> interlaced_rgba(uint32_t w, uint32_t h) {
  std::vector<uint8_t> v(size_t{w} * h * 4);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
  return v;
}

// In the 1-bit grey case, 0b101 gives white, black, white. The palette's single tRNS entry gives
// index 0 alpha 128, and index 1 stays opaque at 255. In the 16-bit case, 0x007F rounds to 0 and
// 0x8080 to 128. The interlaced case expects its input bytes back, so decoding must undo Adam7.
TEST(PngReader, ExpandsEveryColourTypeToRgba) {
  const SourcePng cases[] = {
      {"rgb 8", 2, 1, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, {1, 2, 3, 4, 5, 6}, {}, {},
       {1, 2, 3, 255, 4, 5, 6, 255}},
      {"grey 8", 2, 1, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, {0, 200}, {}, {},
       {0, 0, 0, 255, 200, 200, 200, 255}},
      {"grey 1", 3, 1, PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE, {0b10100000}, {}, {},
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey alpha", 1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE, {9, 100}, {}, {}, {9, 9, 9, 100}},
      {"palette with transparency", 2, 1, PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, {1, 0},
       {{10, 20, 30}, {40, 50, 60}}, {128}, {40, 50, 60, 255, 10, 20, 30, 128}},
      // 0x12FF is 18.9 in 8 bits: rounding gives 19 where dropping the low byte gives 18.
      {"rgba 16", 1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_NONE,
       {0x12, 0xFF, 0x00, 0x7F, 0xFF, 0xFF, 0x80, 0x80}, {}, {}, {19, 0, 255, 128}},
      {"interlaced rgba", 9, 7, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_ADAM7, interlaced_rgba(9, 7), {}, {},
       interlaced_rgba(9, 7)},
  };
  for (const SourcePng& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<RgbaImage> image = decode_png(libpng_encode(c));
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image->width, c.w);
    EXPECT_EQ(image->height, c.h);
    EXPECT_EQ(image->pixels, c.expected_rgba);
  }
}

TEST(PngReader, PassesTheCodecTextOn) {
  const SourcePng source{"rgb", 2, 1, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, {1, 2, 3, 4, 5, 6}, {}, {}, {}};
  const std::vector<uint8_t> good = libpng_encode(source);
  // The first 40 bytes cut the stream inside its chunks; only a non-empty message is required,
  // since the wording is libpng's.
  const std::vector<uint8_t> truncated(good.begin(), good.begin() + 40);
  const std::vector<uint8_t> not_png = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'};

  const Result<RgbaImage> from_text = decode_png(not_png);
  ASSERT_FALSE(from_text.ok());
  EXPECT_EQ(from_text.error(), "Not a PNG file");
  const Result<RgbaImage> from_truncated = decode_png(truncated);
  ASSERT_FALSE(from_truncated.ok());
  EXPECT_FALSE(from_truncated.error().empty());
  // Empty input must fail as well.
  EXPECT_FALSE(decode_png({}).ok());
}

// A 1 x 1 picture followed by a text chunk that declares 0x7FFFFFFF bytes and holds three.
std::vector<uint8_t> huge_text_chunk(const char* type) {
  std::vector<uint8_t> png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00,
                           0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                           0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE,
                           0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x61, 0x00, 0x62};
  // The four letters are written at offset 37, so one table serves tEXt, zTXt and iTXt.
  std::copy(type, type + 4, png.begin() + 37);
  return png;
}

// Decodes in a child process and returns the child's peak resident size in kilobytes, or -1
// when the decoder did not fail as it should.
long peak_kb_of_failed_decode(const std::vector<uint8_t>& png) {
  // Forking gives the decode a fresh process, so ru_maxrss below reflects only this decode.
  const pid_t child = ::fork();
  if (child == 0) {
    const Result<RgbaImage> image = decode_png(png);
    ::_exit(!image.ok() && !image.error().empty() ? 0 : 1);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 returns the child's rusage. The result is -1 when the child was killed or crashed, or
  // when the decode succeeded or failed with an empty message.
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

TEST(PngReader, HugeDeclaredChunksFailWithoutTakingTheirSize) {
  for (const char* type : {"tEXt", "zTXt", "iTXt"}) {
    const std::vector<uint8_t> png = huge_text_chunk(type);
    ASSERT_EQ(png.size(), 44u);
    const long peak = peak_kb_of_failed_decode(png);
    EXPECT_GE(peak, 0) << type;
    // The limit of 128 * 1024 KB is 128 MiB, far under the roughly 2 GiB the chunk declares.
    EXPECT_LT(peak, 128 * 1024) << type << ": " << peak << " KB";
  }
}

TEST(PngReader, RefusesSizesBeyondTheImageLimitsBeforeDecoding) {
  // 20000 x 20000 RGB, no pixel data: more pixels than any image we take.
  const std::vector<uint8_t> png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                                 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x4E, 0x20, 0x00, 0x00, 0x4E, 0x20,
                                 0x08, 0x02, 0x00, 0x00, 0x00, 0x6C, 0x12, 0xD1, 0x6E, 0x00, 0x00, 0x00,
                                 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  const Result<RgbaImage> image = decode_png(png);
  ASSERT_FALSE(image.ok());
  // 20000 * 20000 is 400000000, which is above 268435456 (2^28). The header alone is enough for
  // the refusal, since no pixel data follows.
  EXPECT_EQ(image.error(), "image of 400000000 pixels exceeds the limit of 268435456 pixels");
}

TEST(PngReader, ReportsTheSystemTextForFiles) {
  const fs::path dir = fs::temp_directory_path() / ("tilora-pngread-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const Result<RgbaImage> missing = read_png_file(dir / "missing.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // Opening a folder as a file gives EISDIR.
  const Result<RgbaImage> folder = read_png_file(dir);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tilora
