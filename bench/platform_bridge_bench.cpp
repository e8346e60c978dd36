// Timings of the window framework, measured where they matter: inside real pages of the
// desktop backend. Run under a display: `bash scripts/headless.sh build/bench/bench_platform_bridge`.
//   - start of the backend to all four views loaded (their page library said ready);
//   - small JSON command round trip page → core → page (median and 95th percentile);
//   - a 33 MB raw reply (one 3840×2160 RGBA frame) from request to ArrayBuffer in the page,
//     and the same call split at the response headers (first byte vs transfer, pieces read);
//   - idle memory (PSS) of the UI process and its web processes with four hidden views.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/desktop/desktop_platform.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, which lets
// process_tree skip a process that ended between the directory scan and the read.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// PSS in kB of one process, from its smaps_rollup; 0 when unreadable.
long pss_kb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  // Reads the first word of each line and drops the rest of the line; only the exact "Pss:" key
  // matches, so keys such as "Pss_Anon:" are passed over, and the value that follows is in kB.
  while (in >> key) {
    if (key == "Pss:") {
      in >> value;
      return value;
    }
    in.ignore(4096, '\n');
  }
  return 0;
}

// This process and every descendant (the web and network processes).
std::map<int, std::string> process_tree() {
  std::map<int, int> parent;
  std::map<int, std::string> name;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* e = readdir(dir)) {
      // Entries of /proc that are not process numbers, such as "self", parse as 0 and are skipped.
      const int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
      // The name between parentheses may itself hold spaces or ')', so the last ')' ends it; the
      // parent pid starts four characters later, past ") S ": in "812 (Web Content) S 800 …",
      // close + 4 points at "800".
      auto close = stat.rfind(')');
      auto open = stat.find('(');
      if (close == std::string::npos || open == std::string::npos) continue;
      name[pid] = stat.substr(open + 1, close - open - 1);
      parent[pid] = std::atoi(stat.c_str() + close + 4);
    }
    closedir(dir);
  }
  // Starts from this process and keeps passing over all processes, adding any whose parent is
  // already in the tree, until a pass adds none; grandchildren are found whatever the map order.
  std::map<int, std::string> tree{{getpid(), name[getpid()]}};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto& [pid, ppid] : parent) {
      if (!tree.count(pid) && tree.count(ppid)) {
        tree[pid] = name[pid];
        grew = true;
      }
    }
  }
  return tree;
}

// Every view imports this module and reports "loaded"; only the runner page, opened with run=1,
// takes timings. The first two frame calls and split rows are dropped as warm-up. For the
// remaining 10 frames, stat gives the median at sorted index 5 and p95 at index 9; for 1000 pings,
// p95 is index 950.
const char* kBenchScript = R"JS(
import { invoke } from "/bridge/core.js";
await invoke("loaded");
const params = new URLSearchParams(location.search);
if (params.get("run") === "1") {
  for (let i = 0; i < 50; i++) await invoke("ping", { n: i });  // warm up
  const small = [];
  const begin = performance.now();
  for (let i = 0; i < 1000; i++) {
    const t = performance.now();
    await invoke("ping", { n: i, text: "petit message" });
    small.push(performance.now() - t);
  }
  // The page clock is coarse (whole milliseconds here): the mean over the batch is the figure.
  const smallMean = (performance.now() - begin) / 1000;
  const frames = [];
  const split = [];
  try {
    for (let i = 0; i < 12; i++) {
      const t = performance.now();
      const buffer = await invoke("frame");
      frames.push(performance.now() - t);
      if (!(buffer instanceof ArrayBuffer) || buffer.byteLength !== 3840 * 2160 * 4) throw "taille";
    }
    // Where the time goes: the same call by hand, split at the response headers.
    for (let i = 0; i < 6; i++) {
      const t = performance.now();
      const response = await fetch("/__bridge/frame", {
        method: "POST", body: "{}", cache: "no-store",
        headers: { "Content-Type": "application/json", "X-Tilora-Key": window.__TILORA__.key },
      });
      const headersAt = performance.now();
      const reader = response.body.getReader();
      let chunks = 0;
      for (;;) {
        const { done } = await reader.read();
        if (done) break;
        chunks++;
      }
      split.push({ firstByte: headersAt - t, total: performance.now() - t, chunks });
    }
  } catch (e) {
    await invoke("results", { error: String(e) });
  }
  const stat = (list) => {
    list.sort((a, b) => a - b);
    return { median: list[list.length >> 1], p95: list[Math.floor(list.length * 0.95)] };
  };
  await invoke("results", { smallMean, small: stat(small), frame: stat(frames.slice(2)), split: split.slice(2) });
}
)JS";

}  // namespace

int main() {
  using namespace tilora;
  // A fresh directory under /tmp takes the backend's data and cache, so the run leaves the user's
  // own directories alone; it is removed at the end.
  char pattern[] = "/tmp/tilora-bench-XXXXXX";
  const fs::path temp = ::mkdtemp(pattern);
  ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (temp / "cache").c_str(), 1);

  // Every file of the shared bridge library is served under /bridge/, next to the bench page and
  // script.
  const fs::path library = fs::path(TILORA_SOURCE_DIR) / "ui/shared/bridge";
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(library)) {
    files["/bridge/" + entry.path().filename().string()] = read_text(entry.path());
  }
  files["/bench.js"] = kBenchScript;
  files["/bench.html"] =
      "<!doctype html><meta charset=\"utf-8\"><script type=\"module\" src=\"/bench.js\"></script>";

  // 3840 × 2160 × 4 = 33,177,600 bytes; i * 13 truncated to a byte fills the frame with a
  // repeating, non-uniform pattern.
  std::vector<uint8_t> frame(size_t{3840} * 2160 * 4);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 13);

  // Taken before the platform is built, so start_ms includes the construction of the backend.
  const auto start = Clock::now();
  DesktopPlatform platform;
  int loaded = 0;
  double start_ms = 0;
  std::string results;
  long pss_total = 0;
  std::string pss_detail;

  // The callback installs the page server and the command handler before creating the four views,
  // so the first page request already finds both.
  auto outcome = platform.run([&]() -> Status {
    auto& bridge = platform.bridge();
    bridge.set_page_server([&](const PageRequest& request) {
      PageResponse response;
      auto it = files.find(request.path);
      if (it == files.end()) {
        response.status = 404;
        return response;
      }
      response.mime_type = request.path.ends_with(".html") ? "text/html" : "text/javascript";
      response.headers["Content-Security-Policy"] = "default-src 'self'";
      response.body.assign(it->second.begin(), it->second.end());
      return response;
    });
    bridge.set_command_handler([&](CommandCall call) {
      if (call.name == "ping") {
        call.reply.send(CommandReply::json("{\"ok\":true}"));
      } else if (call.name == "frame") {
        call.reply.send(CommandReply::raw(frame));  // the copy stands for the core's own frame
      } else if (call.name == "loaded") {
        call.reply.send(CommandReply::null());
        // The runner page also sends "loaded", taking the count to 5, so this branch fires once,
        // at the fourth view.
        if (++loaded == 4) {
          start_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          // Idle memory first, while every view is loaded and hidden, then the timings.
          std::thread([&] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            for (auto& [pid, name] : process_tree()) {
              const long kb = pss_kb(pid);
              pss_total += kb;
              // Integer division truncates per process: 150,000 kB prints as 146 MB.
              pss_detail += "    " + name + " (" + std::to_string(pid) + "): " +
                            std::to_string(kb / 1024) + " MB\n";
            }
            platform.main_thread().post([&] {
              WindowDecl decl{.label = "runner", .page = "bench.html?run=1"};
              (void)platform.windows().create(decl);
            });
          }).detach();
        }
      } else if (call.name == "results") {
        // The runner's results end the run: quit(0) returns control to main, which prints them.
        results = *call.json_args;
        call.reply.send(CommandReply::null());
        platform.quit(0);
      } else {
        call.reply.send(CommandReply::error("Command " + call.name + " not found"));
      }
    });
    for (const char* label : {"main", "helper", "overlay", "toast"}) {
      WindowDecl decl;
      decl.label = label;
      decl.page = "bench.html";
      // Only "helper" and "toast" are transparent.
      decl.transparent = std::string(label) == "helper" || std::string(label) == "toast";
      if (auto created = platform.windows().create(decl); !created) return created;
    }
    return ok_status();
  });
  if (!outcome) {
    std::fprintf(stderr, "échec : %s\n", outcome.error().c_str());
    return 1;
  }
  std::printf("start to four views loaded: %.0f ms (goal < 800 ms)\n", start_ms);
  std::printf("idle PSS, four hidden views: %ld MB (goal < 260 MB)\n%s", pss_total / 1024,
              pss_detail.c_str());
  std::printf("page timings (ms): %s\n", results.c_str());
  std::printf("  small JSON round trip: goal median < 2 ms; 33 MB raw reply: goal < 150 ms\n");
  // The error_code overload keeps a failed cleanup from throwing at exit.
  std::error_code ignored;
  fs::remove_all(temp, ignored);
  return 0;
}
