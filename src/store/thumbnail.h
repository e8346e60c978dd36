// Reduction of a capture to the gallery's thumbnail size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/image.h"

namespace tilora {

// The box every thumbnail fits in.
inline constexpr uint32_t kThumbnailMaxSide = 400;

struct ThumbnailSize {
  uint32_t width;
  uint32_t height;
};

// The size `make_thumbnail` gives a w x h image: unchanged when it already fits the box,
// otherwise scaled by one factor with each side truncated (never rounded) and kept at least 1.
// Any thread.
ThumbnailSize thumbnail_size(uint32_t width, uint32_t height);

// Shrinks `image` to fit in 400 x 400 pixels by averaging each target pixel's block of source
// pixels, per channel, alpha included. An image that already fits comes back as an identical
// copy; a side of 0 gives a transparent image. The block bounds follow single-precision
// arithmetic exactly, so thumbnails made on any machine are the same bytes. Never fails.
// Any thread.
RgbaImage make_thumbnail(const RgbaImage& image);

}  // namespace tilora
