/*
 * Pixel routines on tightly packed RGBA images, four bytes per pixel with a row stride of width
 * times four. crop_region clips a rectangle and copies it row by row, force_opaque overwrites
 * alpha, and draw_over composites one image onto another with straight-alpha blending.
 */
#include "flow/image_ops.h"

#include <algorithm>
#include <cstring>

namespace tilora {

std::optional<RgbaImage> crop_region(const RgbaImage& image, int64_t x, int64_t y, int64_t width,
                                     int64_t height) {
  // 128-bit sums: x + width of two page-supplied 64-bit values may not fit in 64 bits.
  __extension__ typedef __int128 Wide;
  const Wide x0 = std::max<Wide>(x, 0);
  const Wide y0 = std::max<Wide>(y, 0);
  // Example with width 1920: x = -10, width 100 gives 90; x = 1900, width 100 gives 20; an x past
  // the right edge gives a negative width.
  const Wide clipped_width = std::min<Wide>(Wide{x} + width, image.width) - x0;
  if (clipped_width < 2) return std::nullopt;
  const Wide clipped_height = std::min<Wide>(Wide{y} + height, image.height) - y0;
  if (clipped_height < 2) return std::nullopt;

  // Both bounds now lie inside the image, so every value fits in 32 bits.
  const auto left = static_cast<uint32_t>(x0);
  const auto top = static_cast<uint32_t>(y0);
  RgbaImage out(static_cast<uint32_t>(clipped_width), static_cast<uint32_t>(clipped_height));
  const size_t row_bytes = size_t{out.width} * 4;
  const size_t source_stride = size_t{image.width} * 4;
  for (uint32_t row = 0; row < out.height; ++row) {
    std::memcpy(out.pixels.data() + row * row_bytes,
                image.pixels.data() + (size_t{top} + row) * source_stride + size_t{left} * 4,
                row_bytes);
  }
  return out;
}

void force_opaque(RgbaImage& image) {
  // Trailing bytes that make up no whole pixel are left alone; index 3 is the first alpha byte.
  const size_t complete = image.pixels.size() / 4 * 4;
  for (size_t i = 3; i < complete; i += 4) image.pixels[i] = 255;
}

void draw_over(RgbaImage& canvas, const RgbaImage& source, int64_t left, int64_t top) {
  // Only the source columns and rows that land inside the canvas are visited; left = -100 starts
  // at source column 100.
  const int64_t x_begin = std::max<int64_t>(0, -left);
  const int64_t y_begin = std::max<int64_t>(0, -top);
  const int64_t x_end = std::min<int64_t>(source.width, int64_t{canvas.width} - left);
  const int64_t y_end = std::min<int64_t>(source.height, int64_t{canvas.height} - top);
  if (x_begin >= x_end || y_begin >= y_end) return;

  for (int64_t sy = y_begin; sy < y_end; ++sy) {
    const uint8_t* src = source.pixels.data() + (size_t(sy) * source.width + size_t(x_begin)) * 4;
    uint8_t* dst = canvas.pixels.data() +
                   (size_t(sy + top) * canvas.width + size_t(x_begin + left)) * 4;
    for (int64_t sx = x_begin; sx < x_end; ++sx, src += 4, dst += 4) {
      const unsigned alpha = src[3];
      // Opaque pixels are copied as they are; a pixel with alpha 0 leaves the canvas untouched.
      if (alpha == 255) {
        std::memcpy(dst, src, 4);
      } else if (alpha != 0) {
        // Straight (not premultiplied) source-over, rounded to nearest.
        const unsigned dst_alpha = dst[3];
        // Example: source alpha 128 over canvas alpha 255 gives 128 * 255 + 255 * 127 = 65025,
        // stored as 255. Dividing each colour by this sum undoes the alpha weighting, and the
        // products stay below 2^32.
        const unsigned out_alpha_255 = alpha * 255 + dst_alpha * (255 - alpha);  // x 255
        for (int c = 0; c < 3; ++c) {
          const unsigned num = src[c] * alpha * 255 + dst[c] * dst_alpha * (255 - alpha);
          dst[c] = static_cast<uint8_t>(out_alpha_255 == 0 ? 0 : (num + out_alpha_255 / 2) / out_alpha_255);
        }
        dst[3] = static_cast<uint8_t>((out_alpha_255 + 127) / 255);
      }
    }
  }
}

}  // namespace tilora
