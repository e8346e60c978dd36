// Reading the text of a capture file: the picture is turned into one grey channel no larger
// than the engine accepts, and the engine's lines are joined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/image.h"
#include "common/result.h"
#include "platform/text_recognizer.h"

namespace tilora {

// The longest side assumed when the engine states none.
inline constexpr uint32_t kDefaultRecognitionLimit = 2600;

struct GreySize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const GreySize&) const = default;
};

// Rec. 709 luma of the gamma-encoded values, in single precision, rounded half away from zero;
// alpha is ignored. Any thread.
GreyImage to_grey(const RgbaImage& image);

// The size the engine is given: unchanged when both sides fit in `limit` (0 counts as 1),
// otherwise scaled by one factor so the longer side just fits, each side truncated and kept at
// least 1. Any thread.
GreySize recognition_size(uint32_t width, uint32_t height, uint32_t limit);

// Resamples with the Catmull-Rom cubic (B = 0, C = 0.5), vertical pass then horizontal pass in
// single precision, the support widened by the reduction ratio. Any thread.
GreyImage resize_catmull_rom(const GreyImage& image, GreySize size);

// Decodes the capture file (PNG or BMP, within the image limits), prepares it and runs one
// engine on it. The lines come back joined with "\n", without a final line break; no line
// gives the empty text.
// Error: the codec's text for an unreadable file, else the engine's text unchanged.
// Blocking: runs on the runtime's blocking pool, never on the main thread.
Result<std::string> ocr_job(TextRecognizer& recognizer, const std::filesystem::path& capture_file);

}  // namespace tilora
