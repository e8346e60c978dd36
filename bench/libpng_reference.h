// libpng at level 1 with all five filters: the reference the store's PNG writer is held to,
// for the benches that compare against it.
#pragma once

#include <png.h>

#include <cstdio>
#include <cstdint>
#include <vector>

#include "common/image.h"

namespace tilora::bench {

// Writes the PNG of `image` to `file` when given, else appends it to `memory`.
inline void write_libpng_reference(const RgbaImage& image, FILE* file, std::vector<uint8_t>* memory) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (file != nullptr) {
    png_init_io(png, file);
  } else {
    png_set_write_fn(
        png, memory,
        [](png_structp p, png_bytep data, png_size_t size) {
          auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
          out->insert(out->end(), data, data + size);
        },
        nullptr);
  }
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_bytep> rows(image.height);
  for (uint32_t y = 0; y < image.height; ++y) {
    rows[y] = const_cast<png_bytep>(image.pixels.data() + size_t{y} * image.width * 4);
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

}  // namespace tilora::bench
