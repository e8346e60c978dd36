// Pixel operations on grabbed images: cutting out a rectangle and making every pixel opaque.
#pragma once

#include <cstdint>
#include <optional>

#include "common/image.h"

namespace tilora {

// The part of `image` inside the rectangle, clipped to the image, or none when fewer than 2
// pixels remain in either direction. The rectangle comes from pages and the stored last zone,
// so any 64-bit values are accepted; the sums cannot overflow. Any thread.
std::optional<RgbaImage> crop_region(const RgbaImage& image, int64_t x, int64_t y, int64_t width,
                                     int64_t height);

// Sets the alpha byte of every pixel to 255; colour bytes are left as they are. Any thread.
void force_opaque(RgbaImage& image);

// Draws `source` onto `canvas` with its top-left corner at (left, top), source-over; the
// parts outside the canvas are dropped. Any thread.
void draw_over(RgbaImage& canvas, const RgbaImage& source, int64_t left, int64_t top);

}  // namespace tilora
