// What writing memory a process never used before costs on this machine, in 4 KiB pages and in
// transparent huge pages: a 4K frame's 33 MB, mapped anew for every write, then the same
// buffer written again. The web process's allocator settings rest on this difference
// (src/platform/desktop/web_process_environment.h).
//
//   bench_fresh_memory [benchmark flags]
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kFrameBytes = size_t{3840} * 2160 * 4;
constexpr size_t kHugePage = size_t{2} << 20;

// Maps kFrameBytes at a huge-page boundary (so the kernel can use huge pages at all).
struct Mapping {
  explicit Mapping(bool huge) {
    base = ::mmap(nullptr, kFrameBytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) std::abort();
    data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1));
    if (huge) ::madvise(data, kFrameBytes, MADV_HUGEPAGE);
  }
  ~Mapping() { ::munmap(base, kFrameBytes + kHugePage); }
  void* base;
  uint8_t* data;
};

void BM_WriteFreshFrame(benchmark::State& state) {
  const bool huge = state.range(0) != 0;
  for (auto _ : state) {
    Mapping map(huge);
    std::memset(map.data, 1, kFrameBytes);
    benchmark::DoNotOptimize(map.data);
  }
}

void BM_WriteFrameAgain(benchmark::State& state) {
  Mapping map(state.range(0) != 0);
  std::memset(map.data, 1, kFrameBytes);
  for (auto _ : state) {
    std::memset(map.data, 2, kFrameBytes);
    benchmark::DoNotOptimize(map.data);
  }
}

BENCHMARK(BM_WriteFreshFrame)->ArgName("huge")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteFrameAgain)->ArgName("huge")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
