// Decoding the images that pages send and that the library keeps. The content decides the
// format: PNG (what the program writes) or BMP (what other programs paste). Sizes are checked
// from the header before any pixel memory is taken, so a hostile header cannot exhaust memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/image.h"
#include "common/result.h"

namespace tilora {

inline constexpr uint32_t kMaxImageSide = 65535;
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 28;

// Success when an image of this size is within both limits, else the codec's English text
// naming the limit. Any thread.
Status check_image_dimensions(uint64_t width, uint64_t height);

// True when the bytes start with the PNG signature. Any thread.
bool is_png(std::span<const uint8_t> bytes);

// Error: the codec's English text (callers add their own prefix). Any thread.
Result<RgbaImage> decode_image(std::span<const uint8_t> bytes);

// Reads the whole file and decodes it. Error: the operating system's text for an unreadable
// file, else the codec's. Any thread.
Result<RgbaImage> read_image_file(const std::filesystem::path& path);

}  // namespace tilora
