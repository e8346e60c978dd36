// Text recognition of a capture file through the program's own path (`ocr_job`: the PNG
// decoded, turned grey, given to the Tesseract recognizer), timed from outside the engine: a
// timed tool that bench/ocr_vs_cli.sh runs beside the `tesseract` command line.
//
//   bench_ocr_job sample OUT.png   writes a 1920x1080 screen of French text (40 lines of
//                                  DejaVu Sans 15 px, black on white)
//   bench_ocr_job run PNG N        runs N recognitions of PNG at once, one thread each; prints
//                                  one line per recognition: "ms lines", then "wall ms"
//
// The language is the user's locale's, as in the program (the script sets LC_ALL=fr_FR.UTF-8).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "flow/text_recognition.h"
#include "platform/desktop/text_recognizer_tesseract.h"
#include "text_screen.h"

namespace {

int write_sample(const char* path) {
  cairo_surface_t* surface = tilora::draw_text_screen();
  const cairo_status_t status = cairo_surface_write_to_png(surface, path);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s: %s\n", path, cairo_status_to_string(status));
    return 1;
  }
  return 0;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int run(const char* path, int count) {
  tilora::TesseractRecognizer recognizer;
  std::vector<double> times(count);
  std::vector<long> lines(count, -1);
  std::vector<std::thread> jobs;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    jobs.emplace_back([&, i] {
      const auto own = std::chrono::steady_clock::now();
      auto text = tilora::ocr_job(recognizer, path);
      times[i] = ms_since(own);
      if (text.ok()) {
        lines[i] = text->empty() ? 0 : 1;
        for (char c : *text) lines[i] += c == '\n';
      } else {
        std::fprintf(stderr, "%s\n", text.error().c_str());
      }
    });
  }
  for (std::thread& job : jobs) job.join();
  const double wall = ms_since(start);
  for (int i = 0; i < count; ++i) std::printf("%.0f %ld\n", times[i], lines[i]);
  std::printf("wall %.0f\n", wall);
  for (long n : lines) {
    if (n < 0) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return write_sample(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "run") == 0 && std::atoi(argv[3]) > 0) {
    return run(argv[2], std::atoi(argv[3]));
  }
  std::fprintf(stderr, "usage: %s sample OUT.png | run PNG N\n", argv[0]);
  return 2;
}
