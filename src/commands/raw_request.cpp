/*
 * Checks the raw request before use: a JSON-argument call or a body over the limit is refused, and
 * otherwise a view of the body is returned. The capture-id header is kept only if every byte is
 * acceptable.
 */
#include "commands/raw_request.h"

namespace tilora {

Result<std::span<const uint8_t>> raw_body(const CommandCall& call) {
  if (call.json_args) return err(kBinaryExpectedText);
  if (call.body.size() > kMaxRequestBody) return err(kBodyTooLargeText);
  // The span points into call.body and is valid only while the call lives.
  return std::span<const uint8_t>(call.body);
}

std::optional<std::string> usable_capture_id(const CommandCall& call) {
  auto it = call.headers.find(kCaptureIdHeader);
  if (it == call.headers.end()) return std::nullopt;
  // Tabs pass. Any other control byte, or a byte above 0x7E such as part of UTF-8, rejects the
  // whole header.
  for (unsigned char c : it->second) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return it->second;
}

}  // namespace tilora
