// The BMP form of an image offered on the clipboard next to the PNG, for applications that
// only paste bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/image.h"

namespace tilora {

// A complete BMP file of `image`: the 14-byte file header, the 124-byte version 5 info header
// (32 bits a pixel, bit-field masks for B, G, R, A, sRGB colour space) and the rows bottom-up
// as blue, green, red, alpha. Alpha is the image's own, never premultiplied into the colours.
// Any thread.
std::vector<uint8_t> encode_bmp(const RgbaImage& image);

}  // namespace tilora
