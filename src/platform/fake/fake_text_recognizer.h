// Text recognition with scripted lines; records each image's size and the thread it ran on.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_call_log.h"
#include "platform/text_recognizer.h"

namespace tilora {

// Log text: "recognize <width> <height>". Scripted failure: "recognize".
class FakeTextRecognizer final : public TextRecognizer, public FakeService {
 public:
  explicit FakeTextRecognizer(MainThread& main) : FakeService(main) {}

  std::optional<uint32_t> max_dimension() override;
  Result<std::vector<std::string>> recognize(const GreyImage& image) override;

  // ---- for tests; any thread ----
  void set_lines(std::vector<std::string> lines);  // default: no lines
  void set_max_dimension(std::optional<uint32_t> max);  // default: none stated
  // The last image recognised, none before any.
  std::optional<GreyImage> last_image() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::optional<uint32_t> max_dimension_;
  std::optional<GreyImage> last_image_;
};

}  // namespace tilora
