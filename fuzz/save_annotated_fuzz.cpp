// The body of an annotated save: document size, JSON document, image. What it accepts is
// stored as a PNG that reads back as the image that was sent.
#include "commands/image_commands.h"
#include "fuzz_support.h"
#include "store/image_codec.h"

using namespace tilora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto body = commands::read_annotated_body(fuzz::as_bytes(data, size));
  if (!body) return 0;
  const auto file = body->capture_file_bytes();
  TILORA_FUZZ_CHECK(is_png(file), "the capture file would not be a PNG");
  if (!body->encoded_png.empty()) {
    auto stored = decode_image(file);
    TILORA_FUZZ_CHECK(stored.ok(), "the stored PNG does not read: %s", stored.ok() ? "" : stored.error().c_str());
    TILORA_FUZZ_CHECK(stored->width == body->image.width && stored->height == body->image.height &&
                          stored->pixels == body->image.pixels,
                      "the stored PNG holds another picture");
  }
  return 0;
}
