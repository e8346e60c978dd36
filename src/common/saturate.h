// Floating-point values become integers one way everywhere: truncation toward zero,
// saturating at the target type's limits, NaN giving 0 (never undefined behaviour).
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace tilora {

// Any thread.
template <std::integral Int, std::floating_point Float>
constexpr Int saturate_cast(Float value) {
  if (std::isnan(value)) return 0;
  using Limits = std::numeric_limits<Int>;
  // Compare in the floating type: both limits are exactly representable as powers of two
  // (max + 1) or zero/negative powers, so the comparisons are exact.
  const Float upper = static_cast<Float>(Limits::max());  // rounds up to 2^N for wide types
  const Float lower = static_cast<Float>(Limits::min());
  if (value >= upper) return Limits::max();
  if (value <= lower) return Limits::min();
  return static_cast<Int>(value);  // in range: the cast truncates toward zero
}

}  // namespace tilora
