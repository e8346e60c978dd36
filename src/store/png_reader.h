// PNG decoding to RGBA, for capture files and images handed to us.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/image.h"
#include "common/result.h"

namespace tilora {

// Decodes a PNG of any colour type, bit depth and interlacing to 8-bit RGBA: palettes and
// grey are expanded, a transparency chunk becomes alpha, an image without alpha gets 255, and
// 16-bit channels are scaled to 8 bits with rounding. Gamma and colour-space chunks are
// ignored: the pixels come back as stored. Chunks other than the pixels, palette and
// transparency are skipped unread, no chunk may ask for a large buffer, and the image must be
// within the limits of store/image_codec.h, so a small hostile file fails at once.
// Error: the codec's text, unchanged (callers add their own prefix). Any thread.
Result<RgbaImage> decode_png(std::span<const uint8_t> bytes);

// Reads the file at `path` and decodes it as decode_png does.
// Error: the operating system's text when the file cannot be read, else the codec's text.
// Any thread.
Result<RgbaImage> read_png_file(const std::filesystem::path& path);

}  // namespace tilora
