// Text recognition with Tesseract 5, in the languages of the user's locale that have data
// installed (Debian's tesseract-ocr-<lang> packages).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_recognizer.h"

namespace tilora {

class TesseractRecognizer : public TextRecognizer {
 public:
  // Any thread. Cheap. `tessdata_dir` empty: TESSDATA_PREFIX, else the system's data folder.
  explicit TesseractRecognizer(std::filesystem::path tessdata_dir = {});

  // Tesseract states no limit: none, and the caller uses its own default.
  std::optional<uint32_t> max_dimension() override;
  // Blocking; any thread but the main thread. One engine for the whole call, running on the
  // calling thread alone; at most half the cores' worth of calls run at once, the others wait.
  Result<std::vector<std::string>> recognize(const GreyImage& image) override;

 private:
  std::filesystem::path tessdata_dir_;
};

// Any thread. The Tesseract languages for a locale name such as "fr_CH.UTF-8", in the order
// Tesseract should try them, kept to those in `installed` (e.g. {"eng", "fra"}).
std::vector<std::string> tesseract_languages_for(std::string_view locale,
                                                 const std::vector<std::string>& installed);

// Any thread. The user's locale for messages: LC_ALL, else LC_MESSAGES, else LANG.
std::string user_locale();

}  // namespace tilora
