// A capture file read from disk the way copying and text recognition read it: the file read,
// the codec, the grey picture and its reduction to the engine's size.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "flow/text_recognition.h"
#include "fuzz_support.h"
#include "store/image_codec.h"

using namespace tilora;

namespace {

// An engine that states a small limit, so that the reduction runs on most inputs, and reads
// nothing.
class SmallEngine final : public TextRecognizer {
 public:
  std::optional<uint32_t> max_dimension() override { return 64; }
  Result<std::vector<std::string>> recognize(const GreyImage& image) override {
    TILORA_FUZZ_CHECK(image.width <= 64 && image.height <= 64, "the engine got %ux%u", image.width, image.height);
    TILORA_FUZZ_CHECK(image.pixels.size() == size_t{image.width} * image.height, "grey buffer of the wrong size");
    return std::vector<std::string>{};
  }
};

const std::filesystem::path& capture_path() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tilora-fuzz-capture-" + std::to_string(::getpid()) + ".png");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(capture_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Only whether it reads is kept: the picture may be as large as the limits allow.
  const bool readable = read_image_file(capture_path()).ok();
  SmallEngine engine;
  auto text = ocr_job(engine, capture_path());
  TILORA_FUZZ_CHECK(readable == text.ok(), "recognition and copy disagree on whether the file reads");
  return 0;
}
