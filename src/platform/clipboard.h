// The system clipboard, written only. The data stays offered by this process until another
// owner takes the clipboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace tilora {

class ClipboardWriter {
 public:
  virtual ~ClipboardWriter() = default;
  // Any thread; carried out on the main thread while the caller waits. Offers the PNG file
  // first and the BMP file (file header + V5 header + bottom-up BGRA rows) second.
  virtual Status set_image(std::vector<uint8_t> png, std::vector<uint8_t> bmp) = 0;
  // Any thread, as set_image. UTF-8 text.
  virtual Status set_text(std::string text) = 0;
};

}  // namespace tilora
