// Transfers from the update server with libcurl: HTTPS only, redirects only to HTTPS, a size
// cap, an overall time limit and a stall limit. Blocking: call off the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"

namespace tilora::updater {

struct TransferLimits {
  uint64_t max_bytes = 0;                     // more is a failure; 0 is not allowed
  std::chrono::milliseconds total{0};         // whole transfer; 0 = no overall limit
  std::chrono::milliseconds stall{30'000};    // no byte received for this long is a failure
  std::chrono::milliseconds connect{15'000};
  // A file of trusted certificates instead of the system's (the tests' own server).
  std::optional<std::filesystem::path> ca_file;
};

// Receives the body as it comes. `on_start` runs once before the first piece (and for an empty
// body before the end) with the announced size, when the server announced one; `on_piece` for
// each piece; a failing on_piece stops the transfer with its text.
struct TransferSink {
  std::function<void(std::optional<uint64_t> announced)> on_start;
  std::function<Status(const char* data, size_t size)> on_piece;
};

// Any thread except the main thread (it blocks). Fails on a non-https address, a redirect to
// one, an HTTP status of 400 or more, the limits, or a network error, with a French text.
Status https_get(const std::string& url, const TransferLimits& limits, const TransferSink& sink);

// Any thread except the main thread. The whole body as text, within the limits.
Result<std::string> https_get_text(const std::string& url, const TransferLimits& limits);

// True when the address is an https address with a host.
bool is_https_url(const std::string& url);

}  // namespace tilora::updater
