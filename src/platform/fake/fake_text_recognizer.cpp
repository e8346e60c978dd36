/*
 * Returns the scripted lines for every image and keeps a copy of the last one for tests, with all
 * fields under mutex_.
 */
#include "platform/fake/fake_text_recognizer.h"

namespace tilora {

std::optional<uint32_t> FakeTextRecognizer::max_dimension() {
  std::lock_guard lock(mutex_);
  return max_dimension_;
}

Result<std::vector<std::string>> FakeTextRecognizer::recognize(const GreyImage& image) {
  TILORA_TRY(record_status("recognize",
                           {std::to_string(image.width), std::to_string(image.height)}));
  std::lock_guard lock(mutex_);
  // The copy is stored only after the scripted-failure check passes, so a failed recognize leaves
  // last_image unchanged.
  last_image_ = image;
  return lines_;
}

void FakeTextRecognizer::set_lines(std::vector<std::string> lines) {
  std::lock_guard lock(mutex_);
  lines_ = std::move(lines);
}

void FakeTextRecognizer::set_max_dimension(std::optional<uint32_t> max) {
  std::lock_guard lock(mutex_);
  max_dimension_ = max;
}

std::optional<GreyImage> FakeTextRecognizer::last_image() const {
  std::lock_guard lock(mutex_);
  return last_image_;
}

}  // namespace tilora
