// The image readers the pages' bodies and the library's files go through: the codec (PNG and
// BMP, chosen by content, within the size limits) and the PNG reader on its own.
#include "fuzz_support.h"
#include "store/image_codec.h"
#include "store/png_reader.h"

using namespace tilora;

namespace {

void check_image(const Result<RgbaImage>& image) {
  if (!image) {
    TILORA_FUZZ_CHECK(!image.error().empty(), "a failure without its text");
    return;
  }
  TILORA_FUZZ_CHECK(image->width > 0 && image->height > 0, "an empty image was accepted");
  TILORA_FUZZ_CHECK(check_image_dimensions(image->width, image->height).ok(), "an image beyond the limits");
  TILORA_FUZZ_CHECK(image->pixels.size() == size_t{image->width} * image->height * 4, "pixel buffer of the wrong size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto bytes = fuzz::as_bytes(data, size);
  check_image(decode_image(bytes));
  check_image(decode_png(bytes));
  return 0;
}
