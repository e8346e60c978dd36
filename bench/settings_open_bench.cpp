// The settings panel's opening in the engine the program ships: WebKitGTK, through the desktop
// backend, the real page server and the embedded pages, over a gallery of 10,000 captures (or
// the number given) with real thumbnail files. Run under a display:
//   bash scripts/headless.sh build/bench/bench_settings_open [captures] [runs]
// The probe bench/settings_probe.js, served with the page and allowed by the page policy's
// 'self', clicks "Réglages" and times from the click to the frame after the one in which the
// first tab's first card appears, split where the requests leave and the replies arrive. The
// core's part is this bench's handler, which answers at once on the main thread as the
// program's does (`get_settings` and `shortcut_errors` read memory only).
// (bench/settings_open.mjs is the same measure in Chromium with a Node server.)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "manifest/app_manifest.h"
#include "manifest/page_assets.h"
#include "manifest/page_server.h"
#include "platform/desktop/desktop_platform.h"
#include "probed_gallery_page.h"
#include "store/png_writer.h"

namespace {

namespace fs = std::filesystem;

// Any thread.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One Capture record as `list_captures` sends it. Any thread.
std::string capture_json(const std::string& id, const fs::path& folder, std::time_t created, int i) {
  static const char* kModes[] = {"zone", "window", "screen", "all", "repeat", "delay"};
  std::tm tm{};
  localtime_r(&created, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
  const long offset = tm.tm_gmtoff;
  char text[1024];
  std::snprintf(text, sizeof text,
                R"({"id":"%s","path":"%s/%s.png","thumb":"%s/thumbs/%s.png","created":"%s%c%02ld:%02ld",)"
                R"("width":1200,"height":1080,"mode":"%s","pinned":%s,"locked":false,"hidden":%s,)"
                R"("bytes":150000,"rev":0})",
                id.c_str(), folder.c_str(), id.c_str(), folder.c_str(), id.c_str(), date,
                offset < 0 ? '-' : '+', std::labs(offset) / 3600, (std::labs(offset) % 3600) / 60,
                kModes[i % 6], i % 7 == 3 ? "true" : "false", i % 13 == 5 ? "true" : "false");
  return text;
}

// The runs' values of one field of the report ("runs":[{...},{...}]). Any thread.
std::vector<double> column(const std::string& json, const std::string& key) {
  std::vector<double> out;
  const std::string needle = "\"" + key + "\":";
  for (size_t at = json.find(needle); at != std::string::npos; at = json.find(needle, at + 1)) {
    out.push_back(std::atof(json.c_str() + at + needle.size()));
  }
  return out;
}

// Any thread.
double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tilora;
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;

  char pattern[] = "/tmp/tilora-settings-bench-XXXXXX";
  const fs::path temp = ::mkdtemp(pattern);
  ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (temp / "cache").c_str(), 1);
  const fs::path folder = temp / "captures";
  fs::create_directories(folder / "thumbs");

  // One small real thumbnail, hard-linked under every capture's name.
  RgbaImage thumb(400, 225);
  for (size_t i = 0; i < thumb.pixels.size(); ++i) thumb.pixels[i] = static_cast<uint8_t>(i * 7 % 251);
  const fs::path model = temp / "thumb.png";
  if (auto written = write_png(model, thumb, FileAccess::owner_only); !written) {
    std::fprintf(stderr, "échec : %s\n", written.error().c_str());
    return 1;
  }
  std::string list = "[";
  const std::time_t now = std::time(nullptr);
  for (int i = 0; i < count; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "cap-%05d", i);
    fs::create_hard_link(model, folder / "thumbs" / (std::string(id) + ".png"));
    if (i) list += ',';
    list += capture_json(id, folder, now - 600 - std::time_t{i} * 3600, i);
  }
  list += "]";
  const std::string settings =
      R"({"theme":"dark","helperStyle":"palette","shortcuts":{"gallery":"Ctrl+Alt+G","helper":"Ctrl+Alt+Space",)"
      R"("repeat":"Ctrl+Alt+R","screen":"Ctrl+Alt+W","window":"Ctrl+Alt+A","zone":"Ctrl+Alt+S"},)"
      R"("delaySeconds":3,"copyAfterCapture":false,"notifyAfterCapture":true,"launchAtStartup":false,)"
      R"("capturesDir":null,"checkUpdates":false,"loupeSize":120,"loupeZoom":8,"cleanupDays":0,)"
      R"("defaultCapturesDir":")" + folder.string() + R"(","capturesDirAvailable":true,"pendingCount":0,)"
      R"("captureCount":)" + std::to_string(count) + "}";

  const std::string probe_script = read_text(fs::path(TILORA_SOURCE_DIR) / "bench/settings_probe.js");
  if (probe_script.empty()) {
    std::fprintf(stderr, "échec : bench/settings_probe.js illisible\n");
    return 1;
  }
  const AppManifest manifest = make_app_manifest();
  const ContentSecurityPolicy policy = manifest.security.csp;
  WindowDecl main_decl = manifest.windows.front().decl;
  main_decl.visible = true;

  DesktopPlatform platform;
  std::string result;
  auto outcome = platform.run([&]() -> Status {
    auto& bridge = platform.bridge();
    bridge.set_page_server([&](const PageRequest& request) {
      return serve_probed_gallery(policy, request, "/settings-probe.js", probe_script,
                                  "data-runs=\"" + std::to_string(runs) + "\"");
    });
    bridge.set_asset_scope({folder.string()});
    bridge.set_command_handler([&](CommandCall call) {
      if (call.name == "list_captures") {
        call.reply.send(CommandReply::json(list));
      } else if (call.name == "get_settings") {
        call.reply.send(CommandReply::json(settings));
      } else if (call.name == "shortcut_errors") {
        call.reply.send(CommandReply::json("[]"));
      } else if (call.name == "undeleted_status") {
        call.reply.send(CommandReply::json(R"({"stuck":[],"waiting":0})"));
      } else if (call.name == "bench_report") {
        result = call.json_args.value_or("{}");
        call.reply.send(CommandReply::null());
        platform.quit(0);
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
  const std::vector<double> drawn = column(result, "drawn"), sent = column(result, "sent"),
                            replied = column(result, "replied"), panel = column(result, "panel"),
                            seen = column(result, "seen"), longest = column(result, "longestTask");
  std::vector<double> wait, after;
  for (size_t i = 0; i < drawn.size() && i < sent.size() && i < replied.size(); ++i) {
    wait.push_back(replied[i] - sent[i]);
    after.push_back(drawn[i] - replied[i]);
  }
  std::printf("settings panel over %d captures, WebKitGTK, %zu openings (load average at the end: ", count,
              drawn.size());
  std::ifstream loadavg("/proc/loadavg");
  std::string l1, l5, l15;
  loadavg >> l1 >> l5 >> l15;
  std::printf("%s %s %s)\n", l1.c_str(), l5.c_str(), l15.c_str());
  std::printf("click → first tab drawn: median %.0f ms, best %.0f ms, worst %.0f ms (goal ≤ 150 ms)\n",
              median(drawn), drawn.empty() ? -1 : *std::min_element(drawn.begin(), drawn.end()),
              drawn.empty() ? -1 : *std::max_element(drawn.begin(), drawn.end()));
  std::printf("  click → both requests sent: median %.0f ms\n", median(sent));
  std::printf("  requests sent → both replies in: median %.0f ms\n", median(wait));
  std::printf("  replies in → first tab drawn: median %.0f ms\n", median(after));
  std::printf("  click → panel in the document: median %.0f ms; card seen: median %.0f ms\n", median(panel),
              median(seen));
  std::printf("  longest task on the page's thread, click to drawn: median %.0f ms\n", median(longest));
  if (std::getenv("TILORA_BENCH_VERBOSE")) std::printf("%s\n", result.c_str());
  return drawn.empty() ? 1 : 0;
}
