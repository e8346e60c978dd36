// The two commands that take a raw byte body (the annotated image, the image to copy) read it
// and their "capture-id" header through these helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"
#include "platform/web_bridge.h"

namespace tilora {

inline constexpr const char* kCaptureIdHeader = "capture-id";
inline constexpr const char* kBinaryExpectedText = "données binaires attendues";
inline constexpr const char* kBodyTooLargeText = "données trop volumineuses";
// A page never needs to send more than a few screens' worth of PNG.
inline constexpr size_t kMaxRequestBody = size_t{256} << 20;

// The request body as bytes. Error: "données binaires attendues" for a JSON body,
// "données trop volumineuses" beyond 256 MiB. Any thread.
Result<std::span<const uint8_t>> raw_body(const CommandCall& call);

// The "capture-id" header when present and made only of tabs and visible ASCII (an empty value
// counts); none otherwise. Any thread.
std::optional<std::string> usable_capture_id(const CommandCall& call);

}  // namespace tilora
