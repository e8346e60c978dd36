// Test helper: an image of one colour, the smallest picture that still shows where pixels go.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/image.h"

namespace tilora {

inline RgbaImage solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g = 0, uint8_t b = 0, uint8_t a = 255) {
  RgbaImage image(w, h);
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = r;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = b;
    image.pixels[i + 3] = a;
  }
  return image;
}

}  // namespace tilora
