/*
 * Turns a decoded capture into what the text engine reads. to_grey collapses RGBA to one luma byte
 * per pixel through precomputed per-channel tables, recognition_size picks a size whose sides fit
 * the engine's limit, and resize_catmull_rom resamples in two separable passes whose per-output
 * weights come from taps_for. ocr_job runs these steps in that order and joins the engine's lines.
 */
#include "flow/text_recognition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/saturate.h"
#include "store/image_codec.h"

namespace tilora {
namespace {

// Each weighted channel is a single-precision product of its own; tabulating the three
// products keeps the exact per-pixel arithmetic at the cost of two additions.
struct LumaTables {
  // Indexed by the 0–255 channel value; each entry is the channel weight times value/255, so the
  // three entries of a pixel sum to a luma in 0..1.
  std::array<float, 256> red, green, blue;
  LumaTables() {
    const float inv = 1.0f / 255.0f;
    for (int v = 0; v < 256; ++v) {
      const float unit = static_cast<float>(v) * inv;
      red[v] = 0.2126f * unit;
      green[v] = 0.7152f * unit;
      blue[v] = 0.0722f * unit;
    }
  }
};

uint8_t round_to_byte(float value) {
  // Clamp before rounding: the result is the same, and the conversion can never overflow.
  return static_cast<uint8_t>(std::round(std::clamp(value, 0.0f, 255.0f)));
}

// Catmull-Rom kernel with each polynomial scaled by 6: k(0) = 6/6 = 1 and k(1) = (−3 + 15 − 24 +
// 12)/6 = 0, so neighbours at whole-pixel distances get no weight when the size is unchanged.
float catmull_rom(float x) {
  const float a = std::fabs(x);
  float k;
  if (a < 1.0f) {
    k = 9.0f * (a * a * a) + -15.0f * (a * a) + 6.0f;
  } else if (a < 2.0f) {
    k = -3.0f * (a * a * a) + 15.0f * (a * a) + -24.0f * a + 12.0f;
  } else {
    k = 0.0f;
  }
  return k / 6.0f;
}

constexpr float kSupport = 2.0f;

// The source span and normalised weights of every output position along one axis.
struct Taps {
  uint32_t first = 0;
  std::vector<float> weights;
};

// Example: 5200 → 2600 gives ratio 2 and a 4-pixel source radius. Output 0 has centre 1.0 and its
// span clamps to [0, 5). After the half-pixel shift to 0.5, the kernel is sampled at (i − 0.5)/2,
// that is −0.25 … 1.75.
std::vector<Taps> taps_for(uint32_t source_len, uint32_t target_len) {
  std::vector<Taps> all(target_len);
  const float ratio = static_cast<float>(source_len) / static_cast<float>(target_len);
  // When enlarging, the kernel keeps its unit width, so the radius never drops below 2 source
  // pixels.
  const float sratio = ratio < 1.0f ? 1.0f : ratio;
  const float src_support = kSupport * sratio;
  for (uint32_t out = 0; out < target_len; ++out) {
    float centre = (static_cast<float>(out) + 0.5f) * ratio;
    // left is capped at source_len − 1 and right is at least left + 1, so every output reads at
    // least one source pixel and never reads outside [0, source_len).
    const int64_t left = std::clamp<int64_t>(static_cast<int64_t>(std::floor(centre - src_support)), 0,
                                             int64_t{source_len} - 1);
    const int64_t right = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(centre + src_support)),
                                              left + 1, source_len);
    centre -= 0.5f;
    Taps& taps = all[out];
    taps.first = static_cast<uint32_t>(left);
    float sum = 0.0f;
    for (int64_t i = left; i < right; ++i) {
      const float w = catmull_rom((static_cast<float>(i) - centre) / sratio);
      taps.weights.push_back(w);
      sum += w;
    }
    for (float& w : taps.weights) w /= sum;
  }
  return all;
}

}  // namespace

GreyImage to_grey(const RgbaImage& image) {
  static const LumaTables tables;
  GreyImage grey;
  grey.width = image.width;
  grey.height = image.height;
  const size_t count = size_t{image.width} * image.height;
  grey.pixels.resize(count);
  const uint8_t* px = image.pixels.data();
  for (size_t i = 0; i < count; ++i, px += 4) {
    const float y = tables.red[px[0]] + tables.green[px[1]] + tables.blue[px[2]];
    // White (255,255,255) sums to about 0.2126 + 0.7152 + 0.0722 = 1, giving 255 after scaling and
    // rounding.
    grey.pixels[i] = round_to_byte(y * 255.0f);
  }
  return grey;
}

GreySize recognition_size(uint32_t width, uint32_t height, uint32_t limit) {
  const uint32_t bound = std::max<uint32_t>(limit, 1);
  if (width <= bound && height <= bound) return {width, height};
  // One factor for both sides keeps the aspect ratio, and the smaller ratio puts the longer side
  // on the bound: 5200×3000 at limit 2600 gives min(0.5, 0.867) = 0.5, hence 2600×1500.
  const double scale = std::min(static_cast<double>(bound) / width, static_cast<double>(bound) / height);
  auto side = [scale](uint32_t len) {
    // Clamping to the uint32 range keeps the conversion defined, and the max with 1 keeps a thin
    // side, such as the 1 of 10000×1 at limit 100, from vanishing.
    const double scaled = std::clamp(static_cast<double>(len) * scale, 0.0, 4294967295.0);
    return std::max<uint32_t>(saturate_cast<uint32_t>(scaled), 1);
  };
  return {side(width), side(height)};
}

GreyImage resize_catmull_rom(const GreyImage& image, GreySize size) {
  GreyImage out;
  out.width = size.width;
  out.height = size.height;
  out.pixels.assign(size_t{size.width} * size.height, 0);
  if (image.width == 0 || image.height == 0 || size.width == 0 || size.height == 0) return out;
  // Same size is a plain copy; at ratio 1 the taps would only reproduce the source anyway.
  if (size.width == image.width && size.height == image.height) {
    out.pixels = image.pixels;
    return out;
  }

  // Vertical pass into floats at the source width, without rounding.
  const std::vector<Taps> rows = taps_for(image.height, size.height);
  std::vector<float> column_pass(size_t{image.width} * size.height);
  std::vector<float> accum(image.width);
  for (uint32_t oy = 0; oy < size.height; ++oy) {
    std::fill(accum.begin(), accum.end(), 0.0f);
    const Taps& taps = rows[oy];
    for (size_t t = 0; t < taps.weights.size(); ++t) {
      const float w = taps.weights[t];
      const uint8_t* src = image.pixels.data() + (size_t{taps.first} + t) * image.width;
      for (uint32_t x = 0; x < image.width; ++x) accum[x] += static_cast<float>(src[x]) * w;
    }
    std::copy(accum.begin(), accum.end(), column_pass.begin() + size_t{oy} * image.width);
  }

  // Horizontal pass, clamped and rounded to bytes.
  const std::vector<Taps> cols = taps_for(image.width, size.width);
  for (uint32_t oy = 0; oy < size.height; ++oy) {
    const float* src = column_pass.data() + size_t{oy} * image.width;
    uint8_t* dst = out.pixels.data() + size_t{oy} * size.width;
    for (uint32_t ox = 0; ox < size.width; ++ox) {
      const Taps& taps = cols[ox];
      float total = 0.0f;
      // Weights can be negative because the kernel dips below zero between 1 and 2, so totals may
      // leave 0..255; round_to_byte brings them back.
      for (size_t t = 0; t < taps.weights.size(); ++t) total += src[taps.first + t] * taps.weights[t];
      dst[ox] = round_to_byte(total);
    }
  }
  return out;
}

Result<std::string> ocr_job(TextRecognizer& recognizer, const std::filesystem::path& capture_file) {
  // The same codec and limits as every other read of a capture file.
  auto image = read_image_file(capture_file);
  if (!image) return std::move(image).take_error();

  const uint32_t limit = recognizer.max_dimension().value_or(kDefaultRecognitionLimit);
  GreyImage grey = to_grey(*image);
  image = RgbaImage{};  // the colour picture is no longer needed; free it before the engine runs
  const GreySize target = recognition_size(grey.width, grey.height, limit);
  if (target.width != grey.width || target.height != grey.height) grey = resize_catmull_rom(grey, target);

  auto lines = recognizer.recognize(grey);
  if (!lines) return std::move(lines).take_error();
  std::string text;
  for (size_t i = 0; i < lines->size(); ++i) {
    if (i > 0) text += '\n';
    text += (*lines)[i];
  }
  return text;
}

}  // namespace tilora
