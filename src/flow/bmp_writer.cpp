#include "flow/bmp_writer.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace tilora {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 124;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kSrgbColourSpace = 0x73524742;  // 'sRGB'
constexpr uint32_t kIntentImages = 4;

// BMP fields are little-endian whatever the host.
void put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A field too small for an absurd image size saturates instead of wrapping around.
uint32_t saturate32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

std::vector<uint8_t> encode_bmp(const RgbaImage& image) {
  const size_t row_bytes = size_t{image.width} * 4;
  const size_t pixel_bytes = row_bytes * image.height;
  const size_t header_bytes = kFileHeaderSize + kInfoHeaderSize;
  std::vector<uint8_t> out(header_bytes + pixel_bytes, 0);

  uint8_t* file = out.data();
  file[0] = 'B';
  file[1] = 'M';
  put32(file + 2, saturate32(out.size()));
  // bytes 6..9: two reserved 16-bit fields, zero
  put32(file + 10, static_cast<uint32_t>(header_bytes));

  uint8_t* info = out.data() + kFileHeaderSize;
  put32(info + 0, kInfoHeaderSize);
  put32(info + 4, saturate32(image.width));
  put32(info + 8, saturate32(image.height));  // positive: rows are stored bottom-up
  put16(info + 12, 1);                        // planes
  put16(info + 14, 32);                       // bits per pixel
  put32(info + 16, kBitFields);
  put32(info + 20, saturate32(pixel_bytes));
  // 24..39: resolution, palette size and important colours, all zero
  put32(info + 40, 0x00FF0000);  // red mask
  put32(info + 44, 0x0000FF00);  // green mask
  put32(info + 48, 0x000000FF);  // blue mask
  put32(info + 52, 0xFF000000);  // alpha mask
  put32(info + 56, kSrgbColourSpace);
  // 60..107: end points and gammas, zero for sRGB
  put32(info + 108, kIntentImages);
  // 112..123: profile data, profile size, reserved: zero

  uint8_t* pixels = out.data() + header_bytes;
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = image.pixels.data() + size_t{image.height - 1 - y} * row_bytes;
    uint8_t* dst = pixels + size_t{y} * row_bytes;
    for (size_t x = 0; x < row_bytes; x += 4) {
      dst[x + 0] = src[x + 2];
      dst[x + 1] = src[x + 1];
      dst[x + 2] = src[x + 0];
      dst[x + 3] = src[x + 3];
    }
  }
  return out;
}

}  // namespace tilora
