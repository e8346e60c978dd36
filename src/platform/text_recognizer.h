// The text-recognition engine behind "copy the text of a capture".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace tilora {

// One 8-bit grey channel, rows top-down, no padding (0 black, 255 white).
struct GreyImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // Any thread. The longest side the engine accepts, when the engine states one.
  virtual std::optional<uint32_t> max_dimension() = 0;
  // Blocking; any thread but the main thread (runs on the runtime's blocking pool). Creates one
  // engine for this call, in the user's languages, and returns the recognised lines in order.
  virtual Result<std::vector<std::string>> recognize(const GreyImage& image) = 0;
};

}  // namespace tilora
