// The save step of a capture, from the end of the grab to the capture file, its thumbnail and
// the index on disk, for a 3840 x 2160 monitor showing a busy desktop.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "flow/app.h"
#include "flow/app_state.h"
#include "flow/save_capture.h"
#include "platform/fake/fake_platform.h"
#include "store/png_reader.h"
#include "store/store.h"

namespace tilora {
namespace {

// Real sleeps and threads; the local time moves one second per save so every save takes the
// plain name, as captures taken a few seconds apart do.
class SteppingEnvironment final : public FlowEnvironment {
 public:
  Instant monotonic_now() override { return system_environment()->monotonic_now(); }
  LocalDateTime local_now() override { return {1772716029 + step_++, 0, 3600}; }
  void sleep_for(std::chrono::nanoseconds d) override { system_environment()->sleep_for(d); }
  void start_detached(std::function<void()> body) override { system_environment()->start_detached(std::move(body)); }

 private:
  int64_t step_ = 0;
};

void BM_SaveCapture3840x2160(benchmark::State& state) {
  auto image = read_png_file(TILORA_FIXTURES_DIR "/desktop-3840x2160.png");
  if (!image) {
    state.SkipWithError(image.error().c_str());
    return;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("tilora-flow-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "library" / "thumbs");

  FakePlatform fake;
  auto store = std::make_shared<Store>(dir / "library", dir / "captures", std::nullopt);
  auto settings = default_settings();
  settings.notifyAfterCapture = false;  // the notification is window traffic, not the save
  fake.state().manage(store);
  fake.state().manage(std::make_shared<AppState>(settings));
  if (!fake.start_main_thread().ok()) return;
  App app(fake, std::make_shared<SteppingEnvironment>());

  for (auto _ : state) {
    Status saved = save_capture(app, *image, CaptureMode::screen);
    if (!saved) state.SkipWithError(saved.error().c_str());
    state.PauseTiming();
    store->captures().lock()->clear();
    std::filesystem::remove_all(dir / "captures");
    state.ResumeTiming();
  }
  (void)fake.stop_main_thread();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveCapture3840x2160)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tilora

BENCHMARK_MAIN();
