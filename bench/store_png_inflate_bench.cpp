// How fast a capture file inflates, which is most of what the web engine's PNG decoder does
// before the editor can show a capture: zlib (the library WebKit's decoder uses) on the IDAT data
// written by our writer at several libdeflate levels, and by libpng at level 1 with all filters.
// Encoding time and size are given beside it.
//
//   bench_store_png_inflate_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "libpng_reference.h"
#include "store/png_reader.h"
#include "store/png_writer.h"

namespace {

using tilora::RgbaImage;

const RgbaImage& picture() {
  static const RgbaImage image = [] {
    auto read = tilora::read_png_file(std::string(TILORA_FIXTURES_DIR) + "/desktop-3840x2160.png");
    if (!read.ok()) std::abort();
    return std::move(*read);
  }();
  return image;
}

// The zlib stream of a PNG: its IDAT chunks' data, joined.
std::vector<uint8_t> zlib_stream(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> z;
  for (size_t p = 8; p + 12 <= png.size();) {
    const uint32_t length = (uint32_t{png[p]} << 24) | (uint32_t{png[p + 1]} << 16) | (uint32_t{png[p + 2]} << 8) | png[p + 3];
    if (std::memcmp(&png[p + 4], "IDAT", 4) == 0) z.insert(z.end(), png.begin() + p + 8, png.begin() + p + 8 + length);
    p += 12 + length;
  }
  return z;
}

std::vector<uint8_t> libpng_level1(const RgbaImage& image) {
  std::vector<uint8_t> out;
  tilora::bench::write_libpng_reference(image, nullptr, &out);
  return out;
}

void inflate_loop(benchmark::State& state, const std::vector<uint8_t>& png) {
  std::vector<uint8_t> z = zlib_stream(png);
  const RgbaImage& image = picture();
  std::vector<uint8_t> out(size_t{image.width} * image.height * 4 + image.height);
  for (auto _ : state) {
    z_stream s{};
    inflateInit(&s);
    s.next_in = z.data();
    s.avail_in = static_cast<uInt>(z.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&s, Z_FINISH);
    inflateEnd(&s);
    if (rc != Z_STREAM_END) state.SkipWithError("the stream did not inflate whole");
  }
  state.counters["file_bytes"] = static_cast<double>(png.size());
}

void BM_EncodeAtLevel(benchmark::State& state) {
  tilora::PngEncodeOptions options;
  options.level = static_cast<int>(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) bytes = tilora::encode_png(picture(), options)->size();
  state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_InflateOursAtLevel(benchmark::State& state) {
  tilora::PngEncodeOptions options;
  options.level = static_cast<int>(state.range(0));
  inflate_loop(state, *tilora::encode_png(picture(), options));
}

void BM_InflateLibpngLevel1AllFilters(benchmark::State& state) { inflate_loop(state, libpng_level1(picture())); }

BENCHMARK(BM_EncodeAtLevel)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateOursAtLevel)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateLibpngLevel1AllFilters)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
