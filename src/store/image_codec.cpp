/*
 * Decodes image bytes into RGBA pixels, choosing PNG or BMP from the leading bytes rather than
 * from any file name. decode_image sends PNG data to decode_png and data starting with "BM" to the
 * BMP decoder here, and read_image_file reads a whole file first and hands its bytes to
 * decode_image. The BMP path reads its header and passes the size through check_image_dimensions
 * before the image is allocated. It then converts each pixel through per-channel bit masks.
 */
#include "store/image_codec.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "common/durable_file.h"
#include "store/png_reader.h"

namespace tilora {
namespace {

constexpr std::array<uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Little-endian reads, the byte order of BMP header fields; callers check that the bytes exist
// before calling.
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

Status check_image_dimensions(uint64_t width, uint64_t height) {
  // The side test comes first so that the product below stays small: at most 65535 × 65535, about
  // 4.3 billion, which also fails the 2^28 (268,435,456) pixel limit.
  if (width > kMaxImageSide || height > kMaxImageSide) {
    return err("image dimensions " + std::to_string(width) + " x " + std::to_string(height) +
               " exceed the limit of " + std::to_string(kMaxImageSide) + " pixels per side");
  }
  if (width * height > kMaxImagePixels) {
    return err("image of " + std::to_string(width * height) + " pixels exceeds the limit of " +
               std::to_string(kMaxImagePixels) + " pixels");
  }
  return ok_status();
}

namespace {

// The channel of a bit mask as 8 bits: shift it down and widen it to the full range.
uint8_t channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  uint32_t value = (pixel & mask) >> shift;
  // Masks of 8 bits or more keep only their top 8 bits: a 10-bit value of 1023 becomes 1023 >> 2 =
  // 255.
  if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
  // Narrower masks are scaled to 0–255 with rounding. For the 5-bit red mask 0x7C00 the shift is
  // 10 and max is 31, so a value of 16 becomes (16·255 + 15) / 31 = 132, and 31 becomes 255.
  const uint32_t max = (1u << bits) - 1;
  return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

// Uncompressed 24- and 32-bit BMPs, and 16/32-bit ones with bit-field masks: what clipboard
// and screenshot tools write.
Result<RgbaImage> decode_bmp(std::span<const uint8_t> bytes) {
  const size_t size = bytes.size();
  const uint8_t* p = bytes.data();
  if (size < 14 + 40) return err("BMP header is truncated");
  const uint32_t data_offset = le32(p + 10);
  const uint32_t info_size = le32(p + 14);
  // The info header must be at least the 40-byte form and must fit in the data; the sum is widened
  // so that a huge size cannot wrap.
  if (info_size < 40 || 14 + uint64_t{info_size} > size) return err("unsupported BMP header size " + std::to_string(info_size));
  const int32_t raw_width = static_cast<int32_t>(le32(p + 18));
  const int32_t raw_height = static_cast<int32_t>(le32(p + 22));
  const uint16_t bit_count = le16(p + 28);
  const uint32_t compression = le32(p + 30);
  // A width of zero or less, a zero height and INT32_MIN are refused; a negative height marks rows
  // stored top to bottom.
  if (raw_width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return err("BMP has an invalid size");
  const bool top_down = raw_height < 0;
  const uint64_t width = static_cast<uint64_t>(raw_width);
  const uint64_t height = top_down ? static_cast<uint64_t>(-int64_t{raw_height}) : static_cast<uint64_t>(raw_height);
  TILORA_TRY(check_image_dimensions(width, height));

  uint32_t red = 0, green = 0, blue = 0, alpha = 0;
  if (compression == 0 && bit_count == 24) {
    red = 0xFF0000;
    green = 0xFF00;
    blue = 0xFF;
  } else if (compression == 0 && bit_count == 32) {
    red = 0xFF0000;
    green = 0xFF00;
    blue = 0xFF;
  } else if (compression == 0 && bit_count == 16) {
    red = 0x7C00;
    green = 0x3E0;
    blue = 0x1F;
  } else if (compression == 3 && (bit_count == 32 || bit_count == 16)) {
    // The masks follow a 40-byte header; larger headers hold them in the same place.
    if (14 + 40 + 12 > size) return err("BMP bit-field masks are truncated");
    red = le32(p + 54);
    green = le32(p + 58);
    blue = le32(p + 62);
    // An alpha mask is read only when the header is at least 56 bytes long and those bytes are
    // present.
    if (info_size >= 56 && 14 + 56 <= size) alpha = le32(p + 66);
  } else {
    return err("unsupported BMP format: " + std::to_string(bit_count) + " bits per pixel, compression " +
               std::to_string(compression));
  }

  const uint64_t bytes_per_pixel = bit_count / 8;
  // Each row is padded to whole 4-byte words: 3 pixels of 24 bits take 72 bits, and (72 + 31) / 32
  // × 4 = 12 bytes.
  const uint64_t stride = (width * bit_count + 31) / 32 * 4;
  // Testing the offset first keeps size - data_offset from wrapping; the product cannot overflow
  // because width, height and bit count are bounded above.
  if (data_offset > size || stride * height > size - data_offset) return err("BMP pixel data is truncated");

  RgbaImage image(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  for (uint64_t row = 0; row < height; ++row) {
    // Bottom-up files store the last image row first, so output row 0 reads the final stored row.
    const uint64_t source_row = top_down ? row : height - 1 - row;
    const uint8_t* src = p + data_offset + source_row * stride;
    uint8_t* dst = image.pixels.data() + row * width * 4;
    for (uint64_t x = 0; x < width; ++x, src += bytes_per_pixel, dst += 4) {
      uint32_t pixel = 0;
      // Builds the pixel little-endian from its 2, 3 or 4 bytes, the order the masks assume.
      for (uint64_t b = 0; b < bytes_per_pixel; ++b) pixel |= uint32_t{src[b]} << (8 * b);
      dst[0] = channel(pixel, red);
      dst[1] = channel(pixel, green);
      dst[2] = channel(pixel, blue);
      dst[3] = alpha != 0 ? channel(pixel, alpha) : 255;
    }
  }
  return image;
}

}  // namespace

bool is_png(std::span<const uint8_t> bytes) {
  return bytes.size() >= kPngSignature.size() &&
         std::memcmp(bytes.data(), kPngSignature.data(), kPngSignature.size()) == 0;
}

Result<RgbaImage> decode_image(std::span<const uint8_t> bytes) {
  // PNG is recognised by its full signature, BMP only by its two leading bytes.
  if (is_png(bytes)) return decode_png(bytes);
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return decode_bmp(bytes);
  return err("The image format could not be determined");
}

Result<RgbaImage> read_image_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  // A read failure passes through with the file system's text, and no decoding is tried.
  if (!bytes) return std::move(bytes).take_error();
  return decode_image(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
}

}  // namespace tilora
