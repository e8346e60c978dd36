// The annotation editor in the engine the program ships: WebKitGTK through the desktop backend,
// the real page server and the embedded pages, a 3840 × 2160 capture with a busy picture and
// the 50-shape document of bench/editor_document.json (10 of them blur boxes). Run under a
// 3840 × 2160 display (the default of scripts/headless.sh):
//   bash scripts/headless.sh build/bench/bench_editor_render [runs] [--image file.png]
// Each run is a fresh program (a child process of this one), alternately with the gallery's
// window at its default 1100 × 720 and with the window covering the whole 4K screen, as a
// maximized window does. The probe bench/editor_probe.js, served with the page and allowed by
// the page policy's 'self', measures inside the page (see there):
//   - open: the editor's mount to the first frame presented after the image was drawn, with
//     its request, decoding and drawing times;
//   - drag: per pointer move of a shape, timed around the event's dispatch, and again with a
//     one-pixel read-back that waits for the drawing to be done (the figure the goals use);
//   - save: Ctrl+S to the core's reply, and the flattened PNG's pixels, hashed, so that two
//     builds can be compared for pixel-identical output.
// Without --image the capture is made here: a desktop with text windows, a photograph-like
// area, a terminal and a panel, written by the program's own PNG writer as a capture is.
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "manifest/app_manifest.h"
#include "manifest/page_assets.h"
#include "manifest/page_server.h"
#include "platform/desktop/desktop_platform.h"
#include "probed_gallery_page.h"
#include "screen_driver.h"
#include "store/png_reader.h"
#include "store/png_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kW = 3840;
constexpr uint32_t kH = 2160;

// Any thread.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A small deterministic generator, so that every run and every build sees the same picture.
struct Rng {
  uint64_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 11);
  }
};

void fill(tilora::RgbaImage& im, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
  for (int y = std::max(0, y0); y < std::min<int>(kH, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min<int>(kW, x1); ++x) {
      uint8_t* p = &im.pixels[(size_t(y) * kW + x) * 4];
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  }
}

// Lines of words in glyphs of `cw` × `ch` pixels: each glyph a random pattern with soft
// edges, blended from `ink` over what is there, as anti-aliased text is.
void text_block(tilora::RgbaImage& im, Rng& rng, int x0, int y0, int x1, int y1, int cw, int ch,
                int line, const uint8_t ink[3]) {
  for (int y = y0; y + ch < y1; y += line) {
    int x = x0;
    while (x + cw < x1) {
      const int word = 2 + static_cast<int>(rng.next() % 9);
      if (x + word * cw >= x1) break;
      for (int c = 0; c < word; ++c, x += cw) {
        const uint32_t bits = rng.next() | (rng.next() << 21);
        for (int gy = 2; gy < ch - 2; ++gy) {
          for (int gx = 1; gx < cw - 1; ++gx) {
            const int bit = ((gy * 5 + gx * 3) % 32);
            int a = (bits >> bit) & 1 ? 255 : ((bits >> ((bit + 7) % 32)) & 3) * 40;
            if (gx == 1 || gx == cw - 2) a /= 2;
            if (a == 0) continue;
            uint8_t* p = &im.pixels[(size_t(y + gy) * kW + x + gx) * 4];
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((ink[k] * a + p[k] * (255 - a)) / 255);
          }
        }
      }
      x += cw;
    }
  }
}

// Any thread.
tilora::RgbaImage busy_desktop() {
  tilora::RgbaImage im(kW, kH);
  Rng rng{0x9e3779b97f4a7c15ull};
  for (uint32_t y = 0; y < kH; ++y) {  // wallpaper: a dark gradient
    for (uint32_t x = 0; x < kW; ++x) {
      uint8_t* p = &im.pixels[(size_t(y) * kW + x) * 4];
      p[0] = static_cast<uint8_t>(18 + y * 20 / kH);
      p[1] = static_cast<uint8_t>(28 + y * 24 / kH);
      p[2] = static_cast<uint8_t>(58 + x * 30 / kW);
      p[3] = 255;
    }
  }
  // A document window: title bar and a page of text.
  const uint8_t dark[3] = {40, 40, 48};
  fill(im, 60, 100, 1560, 160, 58, 64, 76);
  fill(im, 60, 160, 1560, 2060, 250, 250, 246);
  text_block(im, rng, 90, 180, 1250, 2040, 11, 22, 26, dark);
  // A photograph-like area: smooth colour fields with grain.
  for (int y = 420; y < 1320; ++y) {
    for (int x = 1600; x < 2640; ++x) {
      uint8_t* p = &im.pixels[(size_t(y) * kW + x) * 4];
      const double u = x / 97.0, v = y / 83.0;
      const int n = static_cast<int>(rng.next() % 7) - 3;
      p[0] = static_cast<uint8_t>(std::clamp(110 + 90 * std::sin(u + 0.7 * v) + n, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(100 + 80 * std::sin(0.6 * u - v + 1.3) + n, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(std::clamp(90 + 70 * std::cos(0.4 * u + 0.9 * v) + n, 0.0, 255.0));
    }
  }
  // A notification card and a terminal with smaller light text.
  const uint8_t white[3] = {255, 255, 255};
  const uint8_t light[3] = {170, 200, 230};
  fill(im, 1600, 1380, 2540, 1900, 60, 160, 90);
  text_block(im, rng, 1660, 1440, 2200, 1500, 22, 40, 60, white);
  fill(im, 2640, 100, 3800, 2060, 28, 30, 34);
  text_block(im, rng, 2670, 170, 3300, 2000, 8, 16, 20, light);
  // The panel at the bottom.
  fill(im, 0, 2100, kW, kH, 30, 36, 48);
  fill(im, 20, 2112, 56, 2148, 66, 133, 244);
  fill(im, 80, 2112, 116, 2148, 220, 70, 70);
  return im;
}

// A number field in the object `section` of a report (-1 when absent). Any thread.
double number_in(const std::string& json, const std::string& section, const std::string& key) {
  size_t from = 0;
  size_t to = json.size();
  if (!section.empty()) {
    from = json.find("\"" + section + "\":{");
    if (from == std::string::npos) return -1;
    to = json.find('}', from);
  }
  const auto at = json.find("\"" + key + "\":", from);
  if (at == std::string::npos || at > to) return -1;
  return std::atof(json.c_str() + at + key.size() + 3);
}

// FNV-1a over the pixels. Any thread.
uint64_t pixel_hash(const tilora::RgbaImage& image) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : image.pixels) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// The numbers of the array field `key` in a report. Any thread.
std::vector<double> numbers_in(const std::string& json, const std::string& key) {
  std::vector<double> out;
  auto at = json.find("\"" + key + "\":[");
  if (at == std::string::npos) return out;
  const char* p = json.c_str() + at + key.size() + 4;
  while (*p && *p != ']') {
    char* end = nullptr;
    out.push_back(std::strtod(p, &end));
    if (end == p) break;
    p = end;
    while (*p == ',' || *p == ' ') ++p;
  }
  return out;
}

// The page's reports handed from the main thread to the pointer's thread.
class Inbox {
 public:
  void push(std::string message) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(message));
    ready_.notify_one();
  }
  // The next message, waiting up to `ms` for one; false when none came.
  bool take(std::string& message, double ms) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, std::chrono::microseconds(int64_t(ms * 1e3)), [&] { return !queue_.empty(); })) {
      return false;
    }
    message = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;
};

// What the screen showed, timed from the X server's own input events.
struct ScreenFigures {
  double enter_to_screen = -1;  // Enter → the editor's picture settled on screen
  std::vector<double> steps;    // each pointer move → the moved shape on screen
  int misses = 0;               // moves not seen on screen within 3 s
  std::string error;
};

void pause_ms(double ms) {
  timespec t{0, long(ms * 1e6)};
  nanosleep(&t, nullptr);
}

// The pointer's thread: clicks the first tile, presses Enter and reads the window's middle row
// until the editor's picture has settled there, then drags the first shape (the rectangle at
// (100, 100), taken by its left edge) 1200 × 600 image pixels away in 150 moves and back in
// 150, each move sent once the previous one is on screen, and timed until the row through the
// rectangle changes on screen.
void drive_pointer(Inbox& inbox, int win_w, int win_h, ScreenFigures& out) {
  using tilora::monotonic_ms;
  tilora::ScreenDriver x;
  std::string message;
  auto expect = [&](const char* phase, double ms) {
    if (inbox.take(message, ms) && message.find(std::string("\"phase\":\"") + phase + "\"") != std::string::npos) return true;
    out.error = std::string("pas de rapport « ") + phase + " » de la page";
    return false;
  };
  if (!x.ok()) {
    out.error = "pas d'écran X";
    return;
  }
  if (!expect("ready", 120000)) return;
  int wx = 0, wy = 0;
  if (!x.find_window(win_w, win_h, wx, wy)) {
    out.error = "fenêtre introuvable";
    return;
  }
  const auto tile = numbers_in(message, "tile");
  if (tile.size() != 4) {
    out.error = "vignette sans boîte";
    return;
  }
  x.move(wx + int(tile[0] + tile[2] / 2), wy + int(tile[1] + tile[3] / 2));
  x.button(true);
  x.button(false);
  if (!expect("selected", 30000)) return;

  const int row_y = wy + win_h / 2;
  std::vector<std::pair<double, uint64_t>> seen;
  const double enter_at = monotonic_ms();
  x.tap(XK_Return);
  bool opened = false;
  double changed_at = enter_at;
  for (;;) {
    const uint64_t h = x.row(wx, wx + win_w, row_y);
    const double t = monotonic_ms();
    if (seen.empty() || seen.back().second != h) {
      seen.emplace_back(t, h);
      changed_at = t;
    }
    if (!opened && inbox.take(message, 0)) {
      if (message.find("\"phase\":\"xdrag\"") == std::string::npos) {
        out.error = "rapport inattendu pendant l'ouverture";
        return;
      }
      opened = true;
    }
    // Settled: the page has drawn its first view and the row has not changed for 300 ms.
    if (opened && t - changed_at > 300) break;
    if (t - enter_at > 60000) {
      out.error = "l'éditeur ne s'est pas ouvert";
      return;
    }
    pause_ms(0.5);
  }
  for (const auto& [t, h] : seen) {
    if (h == seen.back().second) {
      out.enter_to_screen = t - enter_at;
      break;
    }
  }

  const auto canvas = numbers_in(message, "canvas");
  if (canvas.size() != 4) {
    out.error = "canevas sans boîte";
    return;
  }
  const double vs = canvas[2] / kW;
  const double hx = wx + canvas[0] + 100 * vs, hy = wy + canvas[1] + 190 * vs;
  constexpr int kSteps = 150;
  auto at = [&](int i) {
    const double f = (i <= kSteps ? i : 2 * kSteps - i) / double(kSteps);
    return std::pair<int, int>(int(std::lround(hx + f * 1200 * vs)), int(std::lround(hy + f * 600 * vs)));
  };
  const int width = int(std::lround(280 * vs)) + 24;
  // The row 4 pixels above the pointer crosses both upright sides of the rectangle, clear of
  // the pointer's own picture.
  auto watch = [&](std::pair<int, int> from, std::pair<int, int> to) {
    return std::tuple<int, int, int>(std::min(from.first, to.first) - 12, std::max(from.first, to.first) + width, to.second - 4);
  };
  auto wait_change = [&](std::tuple<int, int, int> w, uint64_t before, double since) {
    for (;;) {
      if (x.row(std::get<0>(w), std::get<1>(w), std::get<2>(w)) != before) return monotonic_ms() - since;
      if (monotonic_ms() - since > 3000) return -1.0;
      pause_ms(0.25);
    }
  };
  {
    const auto start = at(0);
    x.move(start.first, start.second);
    const auto w = watch(start, start);
    const uint64_t before = x.row(std::get<0>(w), std::get<1>(w), std::get<2>(w));
    x.button(true);
    wait_change(w, before, monotonic_ms());  // the selection frame, if the row crosses it
  }
  for (int i = 1; i <= 2 * kSteps; ++i) {
    const auto w = watch(at(i - 1), at(i));
    const uint64_t before = x.row(std::get<0>(w), std::get<1>(w), std::get<2>(w));
    const double sent = monotonic_ms();
    x.move(at(i).first, at(i).second);
    const double took = wait_change(w, before, sent);
    if (took < 0) ++out.misses;
    out.steps.push_back(took < 0 ? 3000 : took);
  }
  x.button(false);
}

// One run in this process: the gallery's window at `width` × `height`, the editor opened on
// the capture, the probe's report written to stdout as "REPORT <json>" and the saved picture
// as "SAVED <w> <h> <hash>".
int run_child(bool maximized, const std::vector<uint8_t>& image, const std::string& doc) {
  using namespace tilora;
  const std::string probe_script = read_text(fs::path(TILORA_SOURCE_DIR) / "bench/editor_probe.js");
  const AppManifest manifest = make_app_manifest();
  const ContentSecurityPolicy policy = manifest.security.csp;
  WindowDecl decl = manifest.windows.front().decl;
  decl.visible = true;
  if (maximized) {
    decl.width = kW;
    decl.height = kH;
    decl.center = false;
  }
  const std::string record =
      R"({"id":"bench","path":"/tmp/bench.png","thumb":"/tmp/bench-thumb.png",)"
      R"("created":"2026-05-20T09:00:00+02:00","width":3840,"height":2160,"mode":"screen",)"
      R"("pinned":false,"locked":false,"hidden":false,"bytes":)" +
      std::to_string(image.size()) +
      R"(,"original":"/tmp/originals/bench.png","annotations":)" + doc + R"(,"rev":1})";

  // TILORA_BENCH_STYLE: a style sheet added to the page, to try what the page's own style costs.
  std::string attributes = "data-pointer=\"1\"";
  if (const char* style = std::getenv("TILORA_BENCH_STYLE")) attributes += std::string(" data-style=\"") + style + "\"";
  Inbox inbox;
  ScreenFigures screen;
  std::thread pointer([&] { drive_pointer(inbox, int(decl.width), int(decl.height), screen); });
  DesktopPlatform platform;
  auto outcome = platform.run([&]() -> Status {
    auto& bridge = platform.bridge();
    bridge.set_page_server([&](const PageRequest& request) {
      return serve_probed_gallery(policy, request, "/editor-probe.js", probe_script, attributes);
    });
    bridge.set_command_handler([&](CommandCall call) {
      if (call.name == "list_captures") {
        call.reply.send(CommandReply::json("[" + record + "]"));
      } else if (call.name == "get_settings") {
        call.reply.send(CommandReply::json(R"({"theme":"dark","checkUpdates":false})"));
      } else if (call.name == "shortcut_errors") {
        call.reply.send(CommandReply::json("[]"));
      } else if (call.name == "undeleted_status") {
        call.reply.send(CommandReply::json(R"({"stuck":[],"waiting":0})"));
      } else if (call.name == "capture_image") {
        call.reply.send(CommandReply::raw(image));
      } else if (call.name == "save_annotated") {
        // The body: the document's length (4 bytes, little-endian), the document, the PNG.
        uint32_t n = 0;
        if (call.body.size() >= 4) std::memcpy(&n, call.body.data(), 4);
        const size_t at = std::min(call.body.size(), size_t{4} + n);
        auto saved = decode_png(std::span(call.body).subspan(at));
        if (saved) {
          std::printf("SAVED %u %u %016llx\n", saved->width, saved->height,
                      static_cast<unsigned long long>(pixel_hash(*saved)));
        } else {
          std::printf("SAVED 0 0 %s\n", saved.error().c_str());
        }
        call.reply.send(CommandReply::null());
      } else if (call.name == "bench_report") {
        const std::string report = call.json_args.value_or("{}");
        call.reply.send(CommandReply::null());
        if (report.find("\"phase\":\"editor\"") == std::string::npos) {
          inbox.push(report);
        } else {
          std::printf("REPORT %s\n", report.c_str());
          std::fflush(stdout);
          platform.quit(0);
        }
      } else {
        call.reply.send(CommandReply::null());
      }
    });
    return platform.windows().create(decl);
  });
  pointer.join();
  if (!screen.error.empty()) {
    std::fprintf(stderr, "échec : %s\n", screen.error.c_str());
    return 1;
  }
  std::printf("XOPEN %.1f\n", screen.enter_to_screen);
  std::printf("XDRAG %d", screen.misses);
  for (double t : screen.steps) std::printf(" %.2f", t);
  std::printf("\n");
  std::fflush(stdout);
  if (!outcome) {
    std::fprintf(stderr, "échec : %s\n", outcome.error().c_str());
    return 1;
  }
  return 0;
}

struct Run {
  std::string report;
  std::string saved;
  double enter_to_screen = -1;
  int misses = 0;
  std::vector<double> steps;
};

// Any thread.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * v.size()))];
}

// Any thread.
double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void summarise(const char* title, const std::vector<Run>& runs) {
  if (runs.empty()) return;
  auto all = [&](const char* section, const char* key) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(number_in(r.report, section, key));
    return v;
  };
  auto line = [&](const char* label, const char* section, const char* key) {
    auto v = all(section, key);
    std::sort(v.begin(), v.end());
    std::printf("  %-44s median %7.1f ms  (runs %.1f … %.1f)\n", label, median(v), v.front(), v.back());
  };
  const std::string& first = runs.front().report;
  const auto view = first.find("\"view\":");
  std::printf("%s, %zu runs, canvas backing %s\n", title, runs.size(),
              view == std::string::npos ? "?" : first.substr(view + 7, first.find(']', view) - view - 6).c_str());
  std::printf("  %-44s", "open: Enter → picture on screen (X)");
  for (const auto& r : runs) std::printf(" %.0f", r.enter_to_screen);
  std::printf(" ms\n");
  line("  Enter → editor mounted", "open", "enterToMount");
  std::printf("  %-44s", "drag: X move → shape on screen, p50/p95/max");
  std::vector<double> pooled;
  int over = 0, misses = 0;
  for (const auto& r : runs) {
    std::printf(" %.0f/%.0f/%.0f", quantile(r.steps, 0.5), quantile(r.steps, 0.95), quantile(r.steps, 1));
    pooled.insert(pooled.end(), r.steps.begin(), r.steps.end());
    misses += r.misses;
  }
  for (double t : pooled) over += t > 100;
  std::printf(" ms\n  %-44s p50 %.1f  p95 %.1f  max %.1f ms, %d of %zu above 100 ms, %d unseen\n",
              "  all moves together", quantile(pooled, 0.5), quantile(pooled, 0.95), quantile(pooled, 1), over,
              pooled.size(), misses);
  line("  page frame interval during it: p95", "frameGap", "p95");
  line("  page frame interval during it: max", "frameGap", "max");
  line("  pointer-move handler: p95", "handler", "p95");
  line("open: mount → first painted frame", "open", "total");
  line("  capture_image request (bytes in the page)", "open", "imageRequest");
  line("  decoding (createImageBitmap)", "open", "decode");
  line("  mount → first drawImage on the view", "open", "firstViewDrawAt");
  line("  drawImage on the view", "open", "drawImageView");
  line("  drawImage off the view (layers)", "open", "drawImageOther");
  line("drag, per move (dispatch only): median", "moves", "median");
  line("  p95", "moves", "p95");
  line("drag, per move with read-back: median", "movesReadBack", "median");
  line("  p95", "movesReadBack", "p95");
  line("  max", "movesReadBack", "max");
  line("  drawImage on the view per move", "movesReadBack", "drawImageView");
  line("  drawImage off the view per move", "movesReadBack", "drawImageOther");
  line("save: Ctrl+S → reply", "save", "total");
  line("  flatten draw", "save", "flattenDraw");
  line("  PNG encode", "save", "encode");
  std::printf("  flattened PNG: %s\n", runs.front().saved.c_str());
  for (const auto& r : runs) {
    if (r.saved != runs.front().saved) std::printf("  differs in one run: %s\n", r.saved.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string image_path;
  std::string child;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--image" && i + 1 < argc) image_path = argv[++i];
    else if (a == "--child" && i + 1 < argc) child = argv[++i];
    else runs = std::max(1, std::atoi(a.c_str()));
  }

  const std::string doc = read_text(fs::path(TILORA_SOURCE_DIR) / "bench/editor_document.json");
  if (doc.empty()) {
    std::fprintf(stderr, "échec : bench/editor_document.json illisible\n");
    return 1;
  }
  std::vector<uint8_t> image;
  if (!image_path.empty()) {
    const std::string bytes = read_text(image_path);
    image.assign(bytes.begin(), bytes.end());
  } else {
    auto png = tilora::encode_png(busy_desktop());
    if (!png) {
      std::fprintf(stderr, "échec : %s\n", png.error().c_str());
      return 1;
    }
    image = std::move(*png);
  }
  if (!child.empty()) return run_child(child == "maximized", image, doc);

  std::printf("annotation editor, WebKitGTK, %s capture of %.2f MB, %s\n",
              image_path.empty() ? "generated 3840 × 2160" : image_path.c_str(), image.size() / 1e6,
              "50 shapes (10 blur)");
  std::printf("load average at the start: %s", read_text("/proc/loadavg").c_str());
  std::fflush(stdout);
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  std::map<std::string, std::vector<Run>> results;
  for (int i = 0; i < runs; ++i) {
    for (const char* mode : {"default", "maximized"}) {
      if (const char* only = std::getenv("TILORA_BENCH_WINDOW"); only && std::strcmp(only, mode) != 0) continue;
      std::string command = std::string("'") + self + "' --child " + mode;
      if (!image_path.empty()) command += " --image '" + image_path + "'";
      FILE* out = ::popen(command.c_str(), "r");
      if (!out) return 1;
      Run run;
      char line[1 << 16];
      while (std::fgets(line, sizeof line, out)) {
        std::string text(line);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        if (text.rfind("REPORT ", 0) == 0) run.report = text.substr(7);
        else if (text.rfind("SAVED ", 0) == 0) run.saved = text.substr(6);
        else if (text.rfind("XOPEN ", 0) == 0) run.enter_to_screen = std::atof(text.c_str() + 6);
        else if (text.rfind("XDRAG ", 0) == 0) {
          std::istringstream in(text.substr(6));
          in >> run.misses;
          for (double t; in >> t;) run.steps.push_back(t);
        }
      }
      const int status = ::pclose(out);
      if (status != 0 || run.report.empty()) {
        std::fprintf(stderr, "échec : la mesure %s n'a pas abouti\n", mode);
        return 1;
      }
      if (std::getenv("TILORA_BENCH_VERBOSE")) {
        std::printf("  %s %s\n  moves:", mode, run.report.c_str());
        for (double t : run.steps) std::printf(" %.0f", t);
        std::printf("\n");
      }
      std::fflush(stdout);
      results[mode].push_back(std::move(run));
    }
  }
  std::printf("load average at the end: %s", read_text("/proc/loadavg").c_str());
  summarise("default window 1100 × 720", results["default"]);
  summarise("window covering the 3840 × 2160 screen", results["maximized"]);
  return 0;
}
