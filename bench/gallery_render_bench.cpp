// The gallery page at library scale in the engine the program ships: WebKitGTK, through the
// desktop backend, the real page server and the embedded pages, with real thumbnail files
// served by the asset scheme. Run under a display:
//   bash scripts/headless.sh build/bench/bench_gallery_render [captures]
// Measures, for a library of 10,000 captures (or the number given):
//   - cold start: from the `list_captures` reply leaving the core to the first screen of tiles
//     drawn (a frame presented after the tiles are in the document), seen from the core and
//     split inside the page (reply transfer, then build and first frame);
//   - reload: the same after "captures-changed" with one new capture in front, ten times, and
//     the longest task on the page's thread during each reload;
//   - thumbnails: how many have loaded after the first screen, after a jump to the middle of
//     the list and after a jump to its end, against the tiles on screen.
// With TILORA_BENCH_RELEASED=1, each reload comes right after the engine has released its
// memory (decoded images, compiled code): what the first capture after 30 s of quiet meets.
// The page's own code is not touched: the probe bench/gallery_probe.js, served with the page
// and allowed by the page policy's 'self', wraps the page's bridge calls to time them.
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "manifest/app_manifest.h"
#include "manifest/page_assets.h"
#include "manifest/page_server.h"
#include "platform/desktop/desktop_platform.h"
#include "probed_gallery_page.h"
#include "platform/desktop/page_memory_release.h"
#include "store/png_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kReloads = 10;

// Any thread.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `created` as the core writes it: local time with its offset. Any thread.
std::string local_rfc3339(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
  const long offset = tm.tm_gmtoff;
  char out[64];
  std::snprintf(out, sizeof out, "%s%c%02ld:%02ld", date, offset < 0 ? '-' : '+',
                std::labs(offset) / 3600, (std::labs(offset) % 3600) / 60);
  return out;
}

// One Capture record as `list_captures` sends it; a mix of flags like a used library. Any thread.
std::string capture_json(const std::string& id, const fs::path& folder, std::time_t created,
                         int i) {
  static const char* kModes[] = {"zone", "window", "screen", "all", "repeat", "delay"};
  const bool hidden = i % 13 == 5;
  const bool locked = hidden || i % 11 == 6;
  char text[1024];
  std::snprintf(text, sizeof text,
                R"({"id":"%s","path":"%s/%s.png","thumb":"%s/thumbs/%s.png","created":"%s",)"
                R"("width":%d,"height":1080,"mode":"%s","pinned":%s,"locked":%s,"hidden":%s,)"
                R"("bytes":%d,"rev":0})",
                id.c_str(), folder.c_str(), id.c_str(), folder.c_str(), id.c_str(),
                local_rfc3339(created).c_str(), 1200 + i % 700, kModes[i % 6],
                i % 7 == 3 ? "true" : "false", locked ? "true" : "false",
                hidden ? "true" : "false", 150000 + (i % 100) * 1000);
  return text;
}

// A 400 × 225 thumbnail with some detail, so that decoding it costs what a real one does.
// Any thread.
tilora::RgbaImage thumbnail_image() {
  tilora::RgbaImage image(400, 225);
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 4];
      p[0] = static_cast<uint8_t>(x * 3 + y);
      p[1] = static_cast<uint8_t>((x ^ y) * 5);
      p[2] = static_cast<uint8_t>(y * 7 + (x % 17) * 11);
      p[3] = 255;
    }
  }
  return image;
}

// Any thread.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A number field of a flat JSON report (-1 when absent). Any thread.
double number_in(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\":");
  return at == std::string::npos ? -1 : std::atof(json.c_str() + at + key.size() + 3);
}

struct Stats {
  double median = 0, max = 0;
};
// Any thread.
Stats stats(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.back()};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tilora;
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;

  char pattern[] = "/tmp/tilora-gallery-bench-XXXXXX";
  const fs::path temp = ::mkdtemp(pattern);
  ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (temp / "cache").c_str(), 1);
  const fs::path folder = temp / "captures";
  fs::create_directories(folder / "thumbs");

  // One real thumbnail, hard-linked under every capture's name: 10,000 files, one inode.
  const fs::path model = temp / "thumb.png";
  if (auto written = write_png(model, thumbnail_image(), FileAccess::owner_only); !written) {
    std::fprintf(stderr, "échec : %s\n", written.error().c_str());
    return 1;
  }
  std::vector<std::string> records;
  const std::time_t now = std::time(nullptr);
  for (int i = 0; i < count; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "cap-%05d", i);
    fs::create_hard_link(model, folder / "thumbs" / (std::string(id) + ".png"));
    records.push_back(capture_json(id, folder, now - 600 - std::time_t{i} * 3600, i));
  }
  auto list_json = [&] {
    std::string text = "[";
    for (size_t i = 0; i < records.size(); ++i) {
      if (i) text += ',';
      text += records[i];
    }
    return text + "]";
  };
  std::string current = list_json();

  const std::string probe_script =
      read_text(fs::path(TILORA_SOURCE_DIR) / "bench/gallery_probe.js");
  if (probe_script.empty()) {
    std::fprintf(stderr, "échec : bench/gallery_probe.js illisible\n");
    return 1;
  }
  const AppManifest manifest = make_app_manifest();
  const ContentSecurityPolicy policy = manifest.security.csp;
  WindowDecl main_decl = manifest.windows.front().decl;
  main_decl.visible = true;

  DesktopPlatform platform;
  Clock::time_point reply_sent;
  std::string cold;
  std::vector<std::string> thumbs;
  std::vector<std::string> reloads;
  std::vector<double> reload_core_ms;
  double cold_core_ms = 0;
  int reloads_sent = 0;

  // Main thread: puts one new capture in front of the library and tells the page.
  auto reload_now = [&] {
    char id[32];
    std::snprintf(id, sizeof id, "new-%02d", reloads_sent);
    fs::create_hard_link(model, folder / "thumbs" / (std::string(id) + ".png"));
    records.insert(records.begin(), capture_json(id, folder, std::time(nullptr), 0));
    current = list_json();
    ++reloads_sent;
    (void)platform.bridge().emit("captures-changed", "null");
  };
  const bool released_first = std::getenv("TILORA_BENCH_RELEASED") != nullptr;
  std::function<void()> reload_when_released;  // polls the engine's answer every 10 ms
  auto next_reload = [&] {
    if (!released_first) return reload_now();
    PageMemoryRelease& release = platform.webkit_bridge().memory_release();
    const int before = release.released();
    release.set_quiet(std::chrono::milliseconds(1));
    release.after_work();
    reload_when_released = [&, before] {
      if (release.released() > before) return reload_now();
      g_timeout_add(10, [](gpointer f) { (*static_cast<std::function<void()>*>(f))(); return G_SOURCE_REMOVE; },
                    &reload_when_released);
    };
    reload_when_released();
  };

  auto outcome = platform.run([&]() -> Status {
    auto& bridge = platform.bridge();
    bridge.set_page_server([&](const PageRequest& request) {
      return serve_probed_gallery(policy, request, "/gallery-probe.js", probe_script);
    });
    bridge.set_asset_scope({folder.string()});
    bridge.set_command_handler([&](CommandCall call) {
      if (call.name == "list_captures") {
        reply_sent = Clock::now();
        call.reply.send(CommandReply::json(current));
      } else if (call.name == "get_settings") {
        call.reply.send(CommandReply::json(
            R"({"theme":"dark","helperStyle":"palette","shortcuts":{"helper":"Ctrl+Alt+Space",)"
            R"("zone":"Ctrl+Alt+S","window":"Ctrl+Alt+A","screen":"Ctrl+Alt+W"},"delaySeconds":3,)"
            R"("copyAfterCapture":true,"notifyAfterCapture":true,"launchAtStartup":false,)"
            R"("capturesDir":"/tmp","checkUpdates":false,"loupeSize":120,"loupeZoom":8,)"
            R"("cleanupDays":0})"));
      } else if (call.name == "shortcut_errors") {
        call.reply.send(CommandReply::json("[]"));
      } else if (call.name == "undeleted_status") {
        call.reply.send(CommandReply::json(R"({"stuck":[],"waiting":0})"));
      } else if (call.name == "bench_report") {
        const std::string report = call.json_args.value_or("{}");
        // The page reports a while after the frame it timed (its long-task watch goes on):
        // that wait is not part of the figure.
        const double waited = std::max(0.0, number_in(report, "reportAt") - number_in(report, "drawnAt"));
        const double core_ms = ms(Clock::now() - reply_sent) - waited;
        call.reply.send(CommandReply::null());
        if (report.find("\"phase\":\"cold\"") != std::string::npos) {
          cold = report;
          cold_core_ms = core_ms;
        } else if (report.find("\"phase\":\"thumbs\"") != std::string::npos) {
          thumbs.push_back(report);
        } else if (report.find("\"phase\":\"scroll\"") != std::string::npos) {
          next_reload();
        } else {
          reloads.push_back(report);
          reload_core_ms.push_back(core_ms);
          if (reloads_sent < kReloads) {
            next_reload();
          } else {
            platform.quit(0);
          }
        }
      } else {
        call.reply.send(CommandReply::null());
      }
    });
    return platform.windows().create(main_decl);
  });
  std::error_code ignored;
  fs::remove_all(temp, ignored);
  if (!outcome) {
    std::fprintf(stderr, "échec : %s\n", outcome.error().c_str());
    return 1;
  }

  auto split = [](const std::string& r) {
    return std::make_pair(number_in(r, "bodyAt") - number_in(r, "headersAt"),
                          number_in(r, "drawnAt") - number_in(r, "bodyAt"));
  };
  std::printf("gallery, %d captures, WebKitGTK (list reply %.1f MB)\n", count,
              number_in(cold, "bytes") / 1e6);
  const auto [cold_body, cold_draw] = split(cold);
  std::printf("cold start: reply sent → first screen drawn %.0f ms (goal < 500 ms)\n",
              cold_core_ms);
  std::printf("  in the page: body transfer %.0f ms, then parse, build and first frame %.0f ms\n",
              cold_body, cold_draw);
  std::vector<double> body, draw, longest;
  for (const auto& r : reloads) {
    body.push_back(split(r).first);
    draw.push_back(split(r).second);
    longest.push_back(number_in(r, "longestTask"));
  }
  const Stats core = stats(reload_core_ms), b = stats(body), d = stats(draw);
  std::printf("reload after captures-changed (%zu runs): reply sent → new tile drawn "
              "median %.0f ms, max %.0f ms\n",
              reloads.size(), core.median, core.max);
  std::printf("  in the page: body transfer median %.0f ms, then parse, build and frame "
              "median %.0f ms (max %.0f)\n",
              b.median, d.median, d.max);
  const Stats lt = stats(longest);
  std::printf("  longest task on the page's thread during a reload (from its request to 1 s after "
              "its frame): median %.0f ms, max %.0f ms (goal < 50 ms)\n",
              lt.median, lt.max);
  // The whole reports, with the gaps of over 12 ms ([start after the request, length] in ms),
  // to see which step of a reload holds the thread.
  if (std::getenv("TILORA_BENCH_VERBOSE")) {
    for (const auto& r : reloads) std::printf("  %s\n", r.c_str());
  }
  std::printf("thumbnails loaded, against the tiles on screen and in the document:\n");
  for (const auto& r : thumbs) std::printf("  %s\n", r.c_str());
  return 0;
}
