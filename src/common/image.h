// The one in-memory image form that passes between grabs, the library, the clipboard and
// text recognition: rows top-down, 4 bytes a pixel in the order red, green, blue, alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tilora {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // exactly width * height * 4 bytes

  RgbaImage() = default;
  RgbaImage(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t{w} * h * 4) {}
};

}  // namespace tilora
