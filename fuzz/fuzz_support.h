// What the fuzz targets share: a failed expectation stops the run with a message, and the
// input is seen as text or bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace tilora::fuzz {

// A broken property is a finding like a crash: libFuzzer keeps the input that led to it.
#define TILORA_FUZZ_CHECK(condition, ...)                                      \
  do {                                                                         \
    if (!(condition)) {                                                        \
      std::fprintf(stderr, "fuzz check failed: %s\n", #condition);             \
      std::fprintf(stderr, __VA_ARGS__);                                       \
      std::fprintf(stderr, "\n");                                              \
      std::abort();                                                            \
    }                                                                          \
  } while (0)

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const uint8_t> as_bytes(const uint8_t* data, size_t size) { return {data, size}; }

}  // namespace tilora::fuzz
