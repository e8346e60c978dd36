#include "store/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// The block bounds below are part of the thumbnail's definition: a fused multiply-add or any
// reassociation would move a bound by one pixel. The library is built with -ffp-contract=off;
// refuse to build this file under -ffast-math, which would undo that.
#ifdef __FAST_MATH__
#error "thumbnail.cpp must not be built with -ffast-math"
#endif

namespace tilora {
namespace {

// A source span [begin, end) that one target row or column averages.
struct Span {
  uint32_t begin;
  uint32_t end;
};

// Float to unsigned the way the definition converts a ceiling: saturating at the top.
uint32_t to_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

// Span of target index i for a source side of `source` pixels and the single-precision ratio
// source / target. Each operation is rounded to float on its own, as the definition requires.
Span source_span(uint32_t i, float ratio, uint32_t source) {
  const float start = static_cast<float>(i) * ratio;
  const float stop = start + ratio;
  const uint32_t begin = std::min(to_u32(std::ceil(start)), source - 1);
  const uint32_t end = std::min(std::max(to_u32(std::ceil(stop)), begin), source);
  return {begin, end};
}

std::vector<Span> source_spans(uint32_t target, uint32_t source) {
  const float ratio = static_cast<float>(source) / static_cast<float>(target);
  std::vector<Span> spans(target);
  for (uint32_t i = 0; i < target; ++i) spans[i] = source_span(i, ratio, source);
  return spans;
}

// The general box average, for blocks too tall for 16-bit column sums: for each target row,
// the rows of its block are added column block by column block into one accumulator per
// target pixel and channel. `Sum` is 64-bit only when a block's total could overflow 32 bits.
template <class Sum>
void box_average(const RgbaImage& source, RgbaImage& target, const std::vector<Span>& columns,
                 const std::vector<Span>& rows) {
  const uint32_t target_width = target.width;
  std::vector<Sum> sums(size_t{target_width} * 4);
  const size_t source_stride = size_t{source.width} * 4;

  for (uint32_t y = 0; y < target.height; ++y) {
    std::fill(sums.begin(), sums.end(), Sum{0});
    const Span row_span = rows[y];
    for (uint32_t sy = row_span.begin; sy < row_span.end; ++sy) {
      const uint8_t* row = source.pixels.data() + sy * source_stride;
      Sum* sum = sums.data();
      for (uint32_t x = 0; x < target_width; ++x, sum += 4) {
        const uint8_t* p = row + size_t{columns[x].begin} * 4;
        const uint8_t* end = row + size_t{columns[x].end} * 4;
        Sum r = 0, g = 0, b = 0, a = 0;
        for (; p != end; p += 4) {
          r += p[0];
          g += p[1];
          b += p[2];
          a += p[3];
        }
        sum[0] += r;
        sum[1] += g;
        sum[2] += b;
        sum[3] += a;
      }
    }

    uint8_t* out = target.pixels.data() + size_t{y} * target_width * 4;
    const Sum block_rows = row_span.end - row_span.begin;
    for (uint32_t x = 0; x < target_width; ++x) {
      const Sum n = block_rows * (columns[x].end - columns[x].begin);
      for (int c = 0; c < 4; ++c) {
        const Sum mean = (sums[size_t{x} * 4 + c] + n / 2) / n;
        out[size_t{x} * 4 + c] = static_cast<uint8_t>(std::min<Sum>(mean, 255));
      }
    }
  }
}

// The fast path for every real screen, where a block is at most 257 rows tall: the block's
// rows are first added column by column into 16-bit sums, sixteen bytes at a time, and only
// then are the column sums of each target pixel added up.
using U8x16 = uint8_t __attribute__((vector_size(16)));
using U8x8 = uint8_t __attribute__((vector_size(8)));
using U16x8 = uint16_t __attribute__((vector_size(16)));
constexpr uint64_t kMaxRowsFor16Bits = 0xFFFF / 255;

void add_row(uint16_t* sums, const uint8_t* row, size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    U8x16 bytes;
    std::memcpy(&bytes, row + i, sizeof bytes);
    const U8x8 low = __builtin_shufflevector(bytes, bytes, 0, 1, 2, 3, 4, 5, 6, 7);
    const U8x8 high = __builtin_shufflevector(bytes, bytes, 8, 9, 10, 11, 12, 13, 14, 15);
    U16x8 sum_low, sum_high;
    std::memcpy(&sum_low, sums + i, sizeof sum_low);
    std::memcpy(&sum_high, sums + i + 8, sizeof sum_high);
    sum_low += __builtin_convertvector(low, U16x8);
    sum_high += __builtin_convertvector(high, U16x8);
    std::memcpy(sums + i, &sum_low, sizeof sum_low);
    std::memcpy(sums + i + 8, &sum_high, sizeof sum_high);
  }
  for (; i < count; ++i) sums[i] = static_cast<uint16_t>(sums[i] + row[i]);
}

void box_average_short_blocks(const RgbaImage& source, RgbaImage& target, const std::vector<Span>& columns,
                              const std::vector<Span>& rows) {
  const size_t source_stride = size_t{source.width} * 4;
  std::vector<uint16_t> column_sums(source_stride);
  for (uint32_t y = 0; y < target.height; ++y) {
    std::fill(column_sums.begin(), column_sums.end(), uint16_t{0});
    const Span row_span = rows[y];
    for (uint32_t sy = row_span.begin; sy < row_span.end; ++sy)
      add_row(column_sums.data(), source.pixels.data() + sy * source_stride, source_stride);

    uint8_t* out = target.pixels.data() + size_t{y} * target.width * 4;
    const uint32_t block_rows = row_span.end - row_span.begin;
    for (uint32_t x = 0; x < target.width; ++x, out += 4) {
      uint32_t sum[4] = {0, 0, 0, 0};
      for (uint32_t sx = columns[x].begin; sx < columns[x].end; ++sx) {
        const uint16_t* column = &column_sums[size_t{sx} * 4];
        for (int c = 0; c < 4; ++c) sum[c] += column[c];
      }
      const uint32_t n = block_rows * (columns[x].end - columns[x].begin);
      for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(std::min<uint32_t>((sum[c] + n / 2) / n, 255));
    }
  }
}

uint64_t widest(const std::vector<Span>& spans) {
  uint64_t widest = 0;
  for (const Span& s : spans) widest = std::max<uint64_t>(widest, s.end - s.begin);
  return widest;
}

}  // namespace

ThumbnailSize thumbnail_size(uint32_t width, uint32_t height) {
  if (width <= kThumbnailMaxSide && height <= kThumbnailMaxSide) return {width, height};
  const double box = kThumbnailMaxSide;
  // A side of 0 divides to infinity, so the other side decides.
  const double scale = std::min(box / width, box / height);
  const auto side = [scale](uint32_t s) {
    return static_cast<uint32_t>(std::max(s * scale, 1.0));
  };
  return {side(width), side(height)};
}

RgbaImage make_thumbnail(const RgbaImage& image) {
  if (image.width <= kThumbnailMaxSide && image.height <= kThumbnailMaxSide) return image;
  const ThumbnailSize size = thumbnail_size(image.width, image.height);

  RgbaImage thumb(size.width, size.height);
  if (image.width == 0 || image.height == 0) return thumb;

  const std::vector<Span> columns = source_spans(thumb.width, image.width);
  const std::vector<Span> rows = source_spans(thumb.height, image.height);
  // The largest block sum plus its rounding term; beyond 32 bits only for absurdly long, thin
  // images.
  const uint64_t largest_block = widest(columns) * widest(rows);
  const bool fits_32_bits = largest_block * 256 <= std::numeric_limits<uint32_t>::max();
  if (fits_32_bits && widest(rows) <= kMaxRowsFor16Bits)
    box_average_short_blocks(image, thumb, columns, rows);
  else if (fits_32_bits)
    box_average<uint32_t>(image, thumb, columns, rows);
  else
    box_average<uint64_t>(image, thumb, columns, rows);
  return thumb;
}

}  // namespace tilora
