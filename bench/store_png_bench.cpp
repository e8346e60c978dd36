// PNG writing and thumbnails on a real screenshot.
//
//   bench_store_png_bench [benchmark flags] [another.png]
//
// The fixture desktop-3840x2160.png is always measured; a PNG path given after the benchmark
// flags is measured too. The reference is libpng at compression level 1 with all five filters,
// run on the same image in the same run; each of our runs reports its size against it.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "libpng_reference.h"
#include "store/png_reader.h"
#include "store/png_writer.h"
#include "store/thumbnail.h"

namespace {

namespace fs = std::filesystem;
using tilora::RgbaImage;

struct BenchImage {
  std::string name;
  RgbaImage image;
  double reference_bytes = 0;
};

fs::path out_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("tilora-png-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// libpng at level 1 with all filters, writing a file: the reference our writer is held to.
size_t libpng_write(const fs::path& path, const RgbaImage& image) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  tilora::bench::write_libpng_reference(image, file, nullptr);
  std::fclose(file);
  return fs::file_size(path);
}

void BM_LibpngLevel1AllFilters(benchmark::State& state, const BenchImage* bench) {
  const fs::path path = out_dir() / "libpng.png";
  size_t bytes = 0;
  for (auto _ : state) bytes = libpng_write(path, bench->image);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench->image.pixels.size()));
}

// Our writer to a file; threads 0 is the default (one per core), band_kib 0 the default band.
void BM_WritePng(benchmark::State& state, const BenchImage* bench) {
  const fs::path path = out_dir() / "ours.png";
  tilora::PngEncodeOptions options;
  options.threads = static_cast<unsigned>(state.range(0));
  if (state.range(1) != 0) options.min_band_bytes = static_cast<size_t>(state.range(1)) << 10;
  for (auto _ : state) {
    if (!tilora::write_png(path, bench->image, tilora::FileAccess::owner_only, options).ok()) {
      state.SkipWithError("write_png failed");
      return;
    }
  }
  const double bytes = static_cast<double>(fs::file_size(path));
  state.counters["bytes"] = bytes;
  state.counters["size_vs_libpng"] = bytes / bench->reference_bytes;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench->image.pixels.size()));
}

void BM_MakeThumbnail(benchmark::State& state, const BenchImage* bench) {
  for (auto _ : state) {
    RgbaImage thumb = tilora::make_thumbnail(bench->image);
    benchmark::DoNotOptimize(thumb.pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench->image.pixels.size()));
}

// What a band costs in thread start-up: starting and joining one thread per core. Next to a
// write of tens of milliseconds it is why the writer starts threads per call instead of
// keeping a pool.
void BM_StartAndJoinThreads(benchmark::State& state) {
  const unsigned count = std::max(1u, std::thread::hardware_concurrency()) - 1;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < count; ++i) threads.emplace_back([] {});
    for (std::thread& t : threads) t.join();
  }
}
BENCHMARK(BM_StartAndJoinThreads)->UseRealTime();

void register_image(const BenchImage* bench) {
  const std::string suffix = "/" + bench->name;
  benchmark::RegisterBenchmark(("BM_LibpngLevel1AllFilters" + suffix).c_str(), BM_LibpngLevel1AllFilters, bench)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_WritePng" + suffix).c_str(), BM_WritePng, bench)
      ->ArgNames({"threads", "band_kib"})
      ->Args({0, 0})
      ->Args({1, 0})
      ->Args({2, 0})
      ->Args({4, 0})
      ->Args({0, 128})
      ->Args({0, 256})
      ->Args({0, 1024})
      ->Args({0, 4096})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("BM_MakeThumbnail" + suffix).c_str(), BM_MakeThumbnail, bench)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<fs::path> paths = {TILORA_FIXTURES_DIR "/desktop-3840x2160.png"};
  for (int i = 1; i < argc; ++i) paths.emplace_back(argv[i]);

  std::vector<BenchImage> images;
  images.reserve(paths.size());
  for (const fs::path& path : paths) {
    tilora::Result<RgbaImage> image = tilora::read_png_file(path);
    if (!image.ok()) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), image.error().c_str());
      return 1;
    }
    BenchImage bench{path.stem().string(), std::move(image).value(), 0};
    bench.reference_bytes = static_cast<double>(libpng_write(out_dir() / "reference.png", bench.image));
    images.push_back(std::move(bench));
  }
  for (const BenchImage& bench : images) register_image(&bench);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(out_dir());
  return 0;
}
