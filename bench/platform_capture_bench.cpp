// Screen grabs of the whole 3840x2160 test display (shared memory against a plain image
// request, both converted to RGBA) and text recognition of a full-HD screenshot of text.
// Needs the display: run under scripts/headless.sh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Xlib.h>
#undef Status

#include "platform/desktop/screen_capture_x11.h"
#include "platform/desktop/text_recognizer_tesseract.h"
#include "text_screen.h"

namespace tilora {
namespace {

void grab_screen(benchmark::State& state, bool shared_memory) {
  X11ScreenCapture capture;
  capture.set_shared_memory_enabled(shared_memory);
  auto monitors = capture.monitors();
  if (!monitors.ok()) {
    state.SkipWithError(monitors.error().c_str());
    return;
  }
  const MonitorHandle monitor = monitors->front();
  for (auto _ : state) {
    auto image = capture.grab_monitor(monitor);
    if (!image.ok()) {
      state.SkipWithError(image.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(image->pixels.data());
    state.counters["width"] = image->width;
    state.counters["height"] = image->height;
  }
}

void BM_GrabScreenShared(benchmark::State& state) { grab_screen(state, true); }
void BM_GrabScreenXGetImage(benchmark::State& state) { grab_screen(state, false); }

// A 1920x1080 screenshot of dense French text: 40 lines at a screen font size.
GreyImage text_screenshot() {
  const uint32_t width = kTextScreenWidth, height = kTextScreenHeight;
  cairo_surface_t* surface = draw_text_screen();

  GreyImage grey{width, height, std::vector<uint8_t>(size_t{width} * height)};
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      grey.pixels[size_t{y} * width + x] = data[size_t(y) * stride + x * 4 + 1];  // grey text
    }
  }
  cairo_surface_destroy(surface);
  return grey;
}

void BM_RecognizeFullHdText(benchmark::State& state) {
  setenv("LC_ALL", "fr_FR.UTF-8", 1);
  const GreyImage image = text_screenshot();
  TesseractRecognizer recognizer;
  for (auto _ : state) {
    auto lines = recognizer.recognize(image);  // engine start included, as in one job
    if (!lines.ok()) {
      state.SkipWithError(lines.error().c_str());
      return;
    }
    state.counters["lines"] = static_cast<double>(lines->size());
  }
}

BENCHMARK(BM_GrabScreenShared)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GrabScreenXGetImage)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RecognizeFullHdText)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tilora

int main(int argc, char** argv) {
  XInitThreads();  // as the program does before any connection
  // Held for the whole run, as the program's GTK connection is: the test server resets itself
  // whenever its last client leaves, and refuses connections while it does.
  ::Display* keep_alive = XOpenDisplay(nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (keep_alive != nullptr) XCloseDisplay(keep_alive);
  return 0;
}
