// list_captures through the dispatcher with 10,000 captures: the gallery's reload after every
// change, which runs on the main thread and must not stall it (goal: under 30 ms).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "commands/dispatcher.h"
#include "flow/app.h"
#include "flow/app_state.h"
#include "platform/fake/fake_platform.h"
#include "store/store.h"

namespace tilora {
namespace {

void BM_ListCaptures10000(benchmark::State& state) {
  // Naming the directory after the process id keeps two benchmark processes running at once from
  // sharing files.
  const auto dir = std::filesystem::temp_directory_path() / ("tilora-bench-list-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "library" / "thumbs");
  auto store = std::make_shared<Store>(dir / "library", dir / "Tilora", std::nullopt);
  {
    // The lock is held only inside this block, so it is released before the main thread starts
    // serving commands.
    auto captures = store->captures().lock();
    for (int i = 0; i < 10000; ++i) {
      Capture c;
      // Adding 100000 gives every index six digits, so each id is distinct; for example, i = 42
      // gives suffix "100042".
      c.id = "2026-03-05_14-07-" + std::to_string(100000 + i);
      c.path = dir / "Tilora" / (c.id + ".png");
      c.thumb = dir / "library" / "thumbs" / (c.id + ".png");
      // 7919 shares no factor with 10000, so the offsets are a permutation of 0…9999: i = 1 gives
      // 7919 and i = 2 gives 5838, so the list is not already in time order.
      c.created = LocalDateTime{1772716029 + (i * 7919) % 10000, 0, 3600};
      c.width = 3840;
      c.height = 2160;
      c.mode = CaptureMode::zone;
      c.bytes = 1234567;
      c.rev = static_cast<uint32_t>(i % 3);
      captures->push_back(std::move(c));
    }
  }
  FakePlatform fake;
  fake.state().manage(store);
  fake.state().manage(std::make_shared<AppState>(default_settings()));
  App app(fake);
  fake.bridge().set_command_handler(make_command_handler(app));
  if (!fake.start_main_thread().ok()) state.SkipWithError("no main thread");
  size_t bytes = 0;
  // Each iteration makes a full round trip through the bridge and the main thread, and waits for
  // the reply.
  for (auto _ : state) {
    auto reply = fake.bridge().invoke_json("list_captures").get();
    bytes = reply.text.size();
    benchmark::DoNotOptimize(reply);
  }
  // This records the size of the last reply.
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  (void)fake.stop_main_thread();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ListCaptures10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tilora

BENCHMARK_MAIN();
