// The program's two clipboard writes. Both hold the `clipboard` lock of AppState for the whole
// write, so an image copy and a text copy never interleave their formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/result.h"

namespace tilora {

class App;

// Said when the image cannot be turned into clipboard data.
inline constexpr const char* kClipboardConversionText =
    "The image or the text that was about the be transferred to/from the clipboard could not be "
    "converted to the appropriate format.";

// Offers the image as a PNG file first and as a BMP file second. Error: the conversion text, or
// the clipboard writer's own text. Any thread but the main thread (the writer waits for it).
Status copy_image_to_clipboard(const App& app, const RgbaImage& image);

// The same when the PNG bytes of `image` are already at hand (the save step encodes once).
Status copy_encoded_image_to_clipboard(const App& app, std::vector<uint8_t> png, const RgbaImage& image);

// Offers UTF-8 text, line breaks as given. Error: the clipboard writer's text. Any thread but
// the main thread.
Status copy_text_to_clipboard(const App& app, std::string text);

}  // namespace tilora
