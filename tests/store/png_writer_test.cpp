/*
 * Tests write_png and encode_png by taking their output apart independently. chunks_of splits the
 * bytes into chunks and checks their CRCs. check_layout checks for only IHDR, IDAT and IEND,
 * checks the header, inflates the joined IDATs with libdeflate and returns the IDAT count. The
 * round trip splits images into bands on several threads, expects one IDAT per band, requires
 * encode_png and write_png to give the same bytes, and decodes back to the exact pixels. Other
 * tests check that a second write replaces the file and that new files get the mode their
 * FileAccess asks for.
 */
#include "store/png_writer.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/png_reader.h"

namespace tilora {
namespace {

namespace fs = std::filesystem;

// Screen-like content: smooth gradients, flat runs and noise, so that every filter wins
// somewhere and the compressor sees both literals and long matches.
RgbaImage test_image(uint32_t w, uint32_t h) {
  RgbaImage image(w, h);
  // The seed is derived from the size, so each size gets its own noise, but the same noise on
  // every run.
  uint32_t seed = w * 7919u + h;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &image.pixels[(size_t{y} * w + x) * 4];
      // A linear congruential step, wrapping mod 2^32, advances once per pixel, including pixels
      // outside the noise region.
      seed = seed * 1664525u + 1013904223u;
      // Regions cycle in tiles 13 columns wide and 11 rows high: for example, x = 13, y = 0 gives
      // region 1 and x = 13, y = 11 gives region 2.
      const uint32_t region = (x / 13 + y / 11) % 3;
      if (region == 0) {
        p[0] = static_cast<uint8_t>(x * 3 + y);
        p[1] = static_cast<uint8_t>(y * 5);
        p[2] = static_cast<uint8_t>(x ^ y);
        p[3] = 255;
      } else if (region == 1) {
        p[0] = p[1] = p[2] = 40;
        // Flat colour with alpha rising along x gives long matches in colour but not in alpha.
        p[3] = static_cast<uint8_t>(x);
      } else {
        p[0] = static_cast<uint8_t>(seed >> 24);
        p[1] = static_cast<uint8_t>(seed >> 16);
        p[2] = static_cast<uint8_t>(seed >> 8);
        p[3] = static_cast<uint8_t>(seed);
      }
    }
  }
  return image;
}

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// Splits a PNG into its chunks, failing the test on a bad signature, length or CRC.
std::vector<Chunk> chunks_of(const std::vector<uint8_t>& png) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<Chunk> chunks;
  EXPECT_TRUE(png.size() >= 8 && std::equal(signature, signature + 8, png.begin()));
  size_t at = 8;
  // Each chunk needs 12 bytes of framing: length, type and CRC.
  while (at + 12 <= png.size()) {
    const uint32_t length = be32(&png[at]);
    // A length that runs past the end stops the loop; the check after the loop then reports the
    // leftover bytes.
    if (at + 12 + length > png.size()) break;
    // The CRC covers the type and the data, hence length + 4 bytes starting at the type.
    const uint32_t crc = libdeflate_crc32(0, &png[at + 4], length + 4);
    EXPECT_EQ(crc, be32(&png[at + 8 + length])) << "chunk at " << at;
    chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                      std::vector<uint8_t>(png.begin() + at + 8, png.begin() + at + 8 + length)});
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size()) << "trailing or truncated data";
  return chunks;
}

// Checks the layout (IHDR, IDATs, IEND only), the header and the zlib stream, whose Adler-32
// libdeflate verifies. Returns the number of IDAT chunks.
size_t check_layout(const std::vector<uint8_t>& png, uint32_t w, uint32_t h) {
  const std::vector<Chunk> chunks = chunks_of(png);
  EXPECT_GE(chunks.size(), 3u);
  if (chunks.size() < 3) return 0;
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  EXPECT_TRUE(chunks.back().data.empty());
  const std::vector<uint8_t>& ihdr = chunks.front().data;
  EXPECT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(be32(&ihdr[0]), w);
  EXPECT_EQ(be32(&ihdr[4]), h);
  // The remaining header bytes are bit depth 8, colour type 6 (RGBA), and compression, filter and
  // interlace all 0.
  EXPECT_EQ(std::vector<uint8_t>(ihdr.begin() + 8, ihdr.end()), (std::vector<uint8_t>{8, 6, 0, 0, 0}));

  std::vector<uint8_t> zlib;
  for (size_t i = 1; i + 1 < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].type, "IDAT");
    zlib.insert(zlib.end(), chunks[i].data.begin(), chunks[i].data.end());
  }
  // Each row is one filter byte plus 4 bytes per pixel: for example, 3 x 7 gives 13 * 7 = 91
  // bytes.
  const size_t raw_size = (size_t{w} * 4 + 1) * h;
  std::vector<uint8_t> raw(raw_size);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t actual = 0;
  EXPECT_EQ(libdeflate_zlib_decompress(d, zlib.data(), zlib.size(), raw.data(), raw.size(), &actual),
            LIBDEFLATE_SUCCESS);
  libdeflate_free_decompressor(d);
  // The actual size is checked because the decompress call can also succeed with shorter output.
  EXPECT_EQ(actual, raw_size);
  // Filter types 0 to 4 are the only valid ones.
  for (uint32_t y = 0; y < h; ++y) EXPECT_LE(raw[y * (size_t{w} * 4 + 1)], 4) << "filter type of row " << y;
  // IHDR and IEND are the two chunks not counted.
  return chunks.size() - 2;
}

class PngWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tilora-png-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

struct RoundTripCase {
  uint32_t w, h;
  unsigned threads;
  size_t min_band_bytes;
  size_t expected_idat;
};

// Sizes that stress the band split: one pixel, odd sizes, one row a band, a tall one-pixel
// column cut into many bands (each ending on a different bit, so both ways of rejoining
// occur), bands of unequal height, and fewer threads than bands.
TEST_F(PngWriterTest, DecodesToTheExactPixelsAcrossBands) {
  // The expected IDAT counts equal the filtered size divided by min_band_bytes, rounded down, at
  // least 1 and at most the row count. For example, 1 x 2048 gives 5 * 2048 / 160 = 64 bands, and
  // 3 x 7 with 1-byte bands is capped at 7 rows.
  const RoundTripCase cases[] = {
      {1, 1, 0, size_t{1} << 20, 1},      {3, 7, 0, size_t{1} << 20, 1}, {3, 7, 4, 1, 7},
      {1, 2048, 8, 160, 64},              {333, 97, 4, 32325, 4},        {1000, 10, 3, 13000, 3},
      {257, 300, 0, size_t{1} << 20, 1},  {700, 500, 2, 280100, 5},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " threads " + std::to_string(c.threads));
    const RgbaImage image = test_image(c.w, c.h);
    const fs::path path = dir_ / "round.png";
    ASSERT_TRUE(write_png(path, image, FileAccess::user_umask, {c.threads, c.min_band_bytes}).ok());

    const std::vector<uint8_t> bytes = file_bytes(path);
    EXPECT_EQ(check_layout(bytes, c.w, c.h), c.expected_idat);
    // With the same options, the file must equal the encoding byte for byte.
    const Result<std::vector<uint8_t>> encoded = encode_png(image, {c.threads, c.min_band_bytes});
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(*encoded, bytes) << "encode_png and write_png disagree";

    const Result<RgbaImage> decoded = read_png_file(path);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->width, c.w);
    EXPECT_EQ(decoded->height, c.h);
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both pixel vectors.
    EXPECT_TRUE(decoded->pixels == image.pixels);
  }
}

TEST_F(PngWriterTest, ScreenshotFixtureRoundTripsOnAllBands) {
  const Result<RgbaImage> fixture = read_png_file(TILORA_FIXTURES_DIR "/desktop-3840x2160.png");
  ASSERT_TRUE(fixture.ok()) << fixture.error();
  const fs::path path = dir_ / "desktop.png";
  ASSERT_TRUE(write_png(path, *fixture, FileAccess::user_umask, {8, size_t{4} << 20}).ok());
  // 15361 * 2160 bytes divided by 4 MiB is 7.9, which gives 7 bands.
  EXPECT_EQ(check_layout(file_bytes(path), 3840, 2160), 7u);
  const Result<RgbaImage> decoded = read_png_file(path);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_TRUE(decoded->pixels == fixture->pixels);
}

TEST_F(PngWriterTest, SecondWriteReplacesTheFileCompletely) {
  const fs::path path = dir_ / "twice.png";
  ASSERT_TRUE(write_png(path, test_image(300, 300), FileAccess::owner_only).ok());
  const RgbaImage small = test_image(2, 2);
  ASSERT_TRUE(write_png(path, small, FileAccess::owner_only).ok());
  // The large file must shrink to exactly the small encoding, with no tail left from the first
  // write.
  EXPECT_EQ(file_bytes(path), *encode_png(small));
  EXPECT_EQ(read_png_file(path)->pixels, small.pixels);
}

TEST_F(PngWriterTest, NewFilesGetTheRequestedAccess) {
  const mode_t old_umask = ::umask(022);
  ASSERT_TRUE(write_png(dir_ / "thumb.png", test_image(4, 4), FileAccess::owner_only).ok());
  ASSERT_TRUE(write_png(dir_ / "capture.png", test_image(4, 4), FileAccess::user_umask).ok());
  ::umask(old_umask);
  EXPECT_EQ(fs::status(dir_ / "thumb.png").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Under umask 022, the capture gets 0666 & ~022 = 0644, while the thumbnail gets 0600 whatever
  // the umask.
  EXPECT_EQ(fs::status(dir_ / "capture.png").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace
}  // namespace tilora
