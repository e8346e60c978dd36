// The library's index at a realistic large size: 10,000 captures, one in ten annotated, every
// capture file present on disk. Goals: load under 80 ms, list under 15 ms, save (with its
// fsync) under 60 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "store/store.h"

namespace {

using tilora::Capture;
using tilora::Store;

// The record count the library is built with; BM_StoreLoad also checks that a reload finds exactly
// this many.
constexpr int kRecords = 10'000;

// Builds the test library in a fresh temporary folder: a store, 10,000 captures each with an empty
// file on disk, an index saved to disk, and the same records placed in the store's in-memory list.
// The destructor deletes the whole folder.
struct Library {
  std::filesystem::path base;
  std::filesystem::path data;
  std::shared_ptr<Store> store;

  Library() {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "tilora-bench-XXXXXX").native();
    base = ::mkdtemp(pattern.data());
    data = base / "data";
    const std::filesystem::path shots = base / "Pictures/Tilora";
    std::filesystem::create_directories(shots);
    // Loading from an empty data folder creates the store; the benches cannot run without it, so
    // failure aborts.
    auto created = Store::load_in(data, base / "Pictures", std::nullopt);
    if (!created) std::abort();
    store = *created;
    const auto annotation = *tilora::json::parse(
        R"({"version":1,"items":[{"type":"arrow","x1":12.5,"y1":40,"x2":300.25,"y2":80,"color":"#e5484d","width":4},)"
        R"({"type":"text","x":100,"y":120,"text":"À revoir","size":18,"color":"#ffffff"},)"
        R"({"type":"marker","x":640,"y":360,"n":1}]})");
    std::vector<Capture> captures;
    captures.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
      Capture c;
      char id[64];
      // The trailing i keeps ids unique while the date-like fields cycle; for example, i = 13
      // gives "tilora-2025-02-14_13-13-31-13".
      std::snprintf(id, sizeof id, "tilora-2025-%02d-%02d_%02d-%02d-%02d-%d", 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                    (i * 7) % 60, i);
      c.id = id;
      c.path = shots / (c.id + ".png");
      c.thumb = store->thumbs_dir() / (c.id + ".png");
      c.created = tilora::to_local(1735689600 + int64_t{i} * 3137, static_cast<uint32_t>(i % 10'000'000) * 100);
      c.width = 1920;
      c.height = 1080;
      c.mode = static_cast<tilora::CaptureMode>(i % 6);
      c.pinned = i % 17 == 0;
      c.bytes = 812'345 + static_cast<uint64_t>(i);
      // Records 0, 10, 20 and so on, 1,000 in all, carry the annotation, an original path and rev
      // 3.
      if (i % 10 == 0) {
        c.original = store->root() / "originals" / (c.id + ".png");
        c.annotations = annotation;
        c.rev = 3;
      }
      std::ofstream(c.path) << "";
      captures.push_back(std::move(c));
    }
    // Saved before the records move into the store, so the index on disk and the list in memory
    // hold the same 10,000 records.
    if (!store->save_index(captures)) std::abort();
    *store->captures().lock() = std::move(captures);
  }
  ~Library() {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
};

Library& library() {
  // A function-local static builds the library once, on first use by any of the three benches, and
  // removes it at exit.
  static Library lib;
  return lib;
}

void BM_StoreLoad(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    auto store = Store::load_in(lib.data, lib.base / "Pictures", std::nullopt);
    if (!store || (*store)->count() != kRecords) state.SkipWithError("load lost records");
    benchmark::DoNotOptimize(store);
  }
}

void BM_StoreList(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    auto list = lib.store->list();
    benchmark::DoNotOptimize(list.data());
  }
}

void BM_StoreSaveIndex(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    // The lock is held for the whole save, so the list cannot change while it is being written.
    auto captures = lib.store->captures().lock();
    if (!lib.store->save_index(*captures)) state.SkipWithError("save failed");
  }
}

BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StoreList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StoreSaveIndex)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
