// Times, as a user sees it, how long a screenshot tool takes from the moment it is asked for a
// region selection to the first screen image that shows its dimmed selection overlay; then
// presses Escape and waits until the desktop is back. Runs against any tool: the request is
// either a key combination sent through XTest (a global shortcut) or a command started here.
//
// What counts as "dimmed": a few hundred sample pixels on lines across the whole screen, read
// from the root window with MIT-SHM every millisecond (without a compositor the root image is
// what the screen shows), nine in ten of them darker than the desktop by one common factor.
// A black window (factor 0) or a half-painted one (factors disagree) does not count.
//
//   bench_overlay_latency --label NAME (--keys ctrl+alt+s | --launch PROGRAM [ARG...])
//                         [--runs 10] [--warmup 1] [--settle-ms 400] [--timeout-ms 10000]
// Prints one line per run, then "RESULT <label> median <ms> p90 <ms> min … max … runs <n>
// failed <n> escape-ignored <n>" (runs whose first Escape left the overlay on screen).
// Needs an X display with a busy, mostly light background and no other window over it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void sleep_ms(double ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(std::fmod(ms, 1000.0) * 1e6)};
  nanosleep(&t, nullptr);
}

// One line of the root window (a row or a column) read through shared memory.
struct Line {
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  int x = 0, y = 0;
};

struct Sample {
  size_t line = 0;
  int offset = 0;  // pixel index along the line
  int background = 0;  // R + G + B of the desktop at that point
};

class RootSampler {
 public:
  explicit RootSampler(Display* display) : display_(display) {
    const int screen = DefaultScreen(display);
    root_ = RootWindow(display, screen);
    width_ = DisplayWidth(display, screen);
    height_ = DisplayHeight(display, screen);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    // Rows at 30, 50 and 70 % of the height and columns at 30 and 70 % of the width: spread
    // over the whole screen, away from the top edge where hint boxes and toolbars sit.
    for (double f : {0.3, 0.5, 0.7}) add_line(visual, depth, width_, 1, 0, static_cast<int>(height_ * f));
    for (double f : {0.3, 0.7}) add_line(visual, depth, 1, height_, static_cast<int>(width_ * f), 0);
  }
  ~RootSampler() {
    for (Line& line : lines_) {
      XShmDetach(display_, &line.shm);
      line.image->data = nullptr;  // the segment's memory, not the image's to free
      XDestroyImage(line.image);
      shmdt(line.shm.shmaddr);
    }
  }

  int width() const { return width_; }
  int height() const { return height_; }

  void read() {
    for (Line& line : lines_) XShmGetImage(display_, root_, line.image, line.x, line.y, AllPlanes);
  }

  int value(size_t line, int offset) const {
    const XImage* image = lines_[line].image;
    const int x = image->width > 1 ? offset : 0;
    const int y = image->width > 1 ? 0 : offset;
    const auto* p = reinterpret_cast<const uint8_t*>(image->data) + y * image->bytes_per_line + x * 4;
    return p[0] + p[1] + p[2];  // BGRX: the order does not matter for a sum
  }

  // Takes the current screen as the desktop and keeps every 8th pixel that is light enough
  // for a dimming to show.
  size_t take_background() {
    read();
    samples_.clear();
    for (size_t l = 0; l < lines_.size(); ++l) {
      const int length = std::max(lines_[l].image->width, lines_[l].image->height);
      for (int i = 4; i < length; i += 8) {
        const int v = value(l, i);
        if (v >= 150) samples_.push_back({l, i, v});
      }
    }
    return samples_.size();
  }

  // True when at least 90 % of the samples are darker by one shared factor between 0.15 and
  // 0.85 (within ±0.1), the same for all of them.
  bool dimmed() const {
    std::vector<double> ratios;
    ratios.reserve(samples_.size());
    for (const Sample& s : samples_) ratios.push_back(double(value(s.line, s.offset)) / s.background);
    std::vector<double> sorted = ratios;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    if (median < 0.15 || median > 0.85) return false;
    size_t agree = 0;
    for (double r : ratios) agree += std::fabs(r - median) <= 0.1;
    return agree * 10 >= ratios.size() * 9;
  }

  // True when at least 98 % of the samples show the desktop again.
  bool restored() const {
    size_t same = 0;
    for (const Sample& s : samples_) same += std::abs(value(s.line, s.offset) - s.background) <= 12;
    return same * 50 >= samples_.size() * 49;
  }

 private:
  void add_line(Visual* visual, int depth, int w, int h, int x, int y) {
    // The image keeps the address of its segment record: build it in place.
    Line& line = lines_.emplace_back();
    line.image = XShmCreateImage(display_, visual, depth, ZPixmap, nullptr, &line.shm, w, h);
    line.shm.shmid = shmget(IPC_PRIVATE, line.image->bytes_per_line * h, IPC_CREAT | 0600);
    line.shm.shmaddr = line.image->data = static_cast<char*>(shmat(line.shm.shmid, nullptr, 0));
    line.shm.readOnly = False;
    XShmAttach(display_, &line.shm);
    XSync(display_, False);
    shmctl(line.shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
    line.x = x;
    line.y = y;
  }

  Display* display_;
  Window root_;
  int width_ = 0, height_ = 0;
  std::deque<Line> lines_;
  std::vector<Sample> samples_;
};

std::vector<KeyCode> key_codes(Display* display, const std::string& combination) {
  std::vector<KeyCode> codes;
  size_t start = 0;
  while (start <= combination.size()) {
    size_t plus = combination.find('+', start);
    if (plus == std::string::npos) plus = combination.size();
    std::string name = combination.substr(start, plus - start);
    KeySym sym = NoSymbol;
    if (name == "ctrl") sym = XK_Control_L;
    else if (name == "alt") sym = XK_Alt_L;
    else if (name == "shift") sym = XK_Shift_L;
    else if (name == "super") sym = XK_Super_L;
    else sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) {
      std::fprintf(stderr, "unknown key: %s\n", name.c_str());
      std::exit(2);
    }
    codes.push_back(code);
    start = plus + 1;
  }
  return codes;
}

// Presses the keys in order and releases them in reverse, as one burst.
void tap(Display* display, const std::vector<KeyCode>& codes) {
  for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
  XFlush(display);
}

struct Options {
  std::string label = "tool";
  std::string keys;
  std::vector<std::string> launch;
  int runs = 10;
  int warmup = 1;
  double settle_ms = 400;
  double timeout_ms = 10000;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "missing value after %s\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--label") o.label = next();
    else if (a == "--keys") o.keys = next();
    else if (a == "--runs") o.runs = std::atoi(next().c_str());
    else if (a == "--warmup") o.warmup = std::atoi(next().c_str());
    else if (a == "--settle-ms") o.settle_ms = std::atof(next().c_str());
    else if (a == "--timeout-ms") o.timeout_ms = std::atof(next().c_str());
    else if (a == "--launch") {
      o.launch.assign(argv + i + 1, argv + argc);
      break;
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      std::exit(2);
    }
  }
  if (o.keys.empty() == o.launch.empty() || o.runs < 1) {
    std::fprintf(stderr, "usage: %s --label NAME (--keys ctrl+alt+s | --launch PROGRAM [ARG...]) "
                 "[--runs N] [--warmup N] [--settle-ms MS] [--timeout-ms MS]\n", argv[0]);
    std::exit(2);
  }
  return o;
}

pid_t launch(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    std::perror("posix_spawnp");
    std::exit(2);
  }
  return pid;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const double rank = p * (values.size() - 1);
  const size_t lo = static_cast<size_t>(rank);
  const size_t hi = std::min(lo + 1, values.size() - 1);
  return values[lo] + (values[hi] - values[lo]) * (rank - lo);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor) || !XShmQueryExtension(display)) {
    std::fprintf(stderr, "the display lacks XTEST or MIT-SHM\n");
    return 2;
  }
  auto sampler = std::make_unique<RootSampler>(display);
  RootSampler& screen = *sampler;
  const size_t samples = screen.take_background();
  if (samples < 100) {
    std::fprintf(stderr, "the background is too dark to see a dimming (%zu light samples)\n", samples);
    return 2;
  }
  const std::vector<KeyCode> trigger = options.keys.empty() ? std::vector<KeyCode>{} : key_codes(display, options.keys);
  const std::vector<KeyCode> escape = key_codes(display, "Escape");
  std::printf("%s: %dx%d screen, %zu sample pixels, request by %s\n", options.label.c_str(), screen.width(),
              screen.height(), samples, options.keys.empty() ? "a started command" : options.keys.c_str());

  std::vector<double> times;
  int failed = 0;
  int escapes_missed = 0;
  std::vector<pid_t> children;
  for (int run = -options.warmup; run < options.runs; ++run) {
    // Start from the plain desktop.
    const double calm_deadline = now_ms() + options.timeout_ms;
    do {
      screen.read();
      if (screen.restored()) break;
      sleep_ms(5);
    } while (now_ms() < calm_deadline);

    const double t0 = now_ms();
    if (options.keys.empty()) children.push_back(launch(options.launch));
    else tap(display, trigger);

    double shown = -1;
    int polls = 0;
    while (now_ms() - t0 < options.timeout_ms) {
      screen.read();
      ++polls;
      if (screen.dimmed()) {
        shown = now_ms() - t0;
        break;
      }
      sleep_ms(1);
    }

    // Leave the overlay up a moment, as a user would, then cancel it.
    sleep_ms(options.settle_ms);
    tap(display, escape);
    const double escaped = now_ms();
    bool back = false;
    int escapes = 1;
    while (now_ms() - escaped < options.timeout_ms) {
      screen.read();
      if (screen.restored()) {
        back = true;
        break;
      }
      // A tool that missed the key is asked again rather than left on screen for the next run.
      if (now_ms() - escaped > 1500.0 * escapes) {
        tap(display, escape);
        ++escapes;
      }
      sleep_ms(2);
    }
    const double gone = now_ms() - escaped;
    if (escapes > 1 && run >= 0) ++escapes_missed;
    for (auto it = children.begin(); it != children.end();) {
      if (waitpid(*it, nullptr, WNOHANG) == *it) it = children.erase(it);
      else ++it;
    }

    const char* kind = run < 0 ? "warm-up" : "run";
    if (shown < 0) {
      std::printf("%s %d: no dimmed overlay within %.0f ms\n", kind, run < 0 ? run + options.warmup + 1 : run + 1,
                  options.timeout_ms);
      if (run >= 0) ++failed;
    } else {
      std::printf("%s %2d: overlay on screen after %7.1f ms (%d screen reads); desktop back %s%.0f ms after %s\n",
                  kind, run < 0 ? run + options.warmup + 1 : run + 1, shown, polls, back ? "" : "NOT within ",
                  back ? gone : options.timeout_ms, escapes > 1 ? "the first Escape (ignored, pressed again)" : "Escape");
      if (run >= 0) times.push_back(shown);
    }
    std::fflush(stdout);
    sleep_ms(300);
  }
  // Launched helpers that stay behind (a client waiting on its daemon) must not pile up.
  for (pid_t pid : children) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }

  if (times.empty()) {
    std::printf("RESULT %s median n/a p90 n/a runs 0 failed %d\n", options.label.c_str(), failed);
    return 1;
  }
  std::printf("RESULT %s median %.1f p90 %.1f min %.1f max %.1f runs %zu failed %d escape-ignored %d\n",
              options.label.c_str(), percentile(times, 0.5), percentile(times, 0.9), percentile(times, 0),
              percentile(times, 1), times.size(), failed, escapes_missed);
  sampler.reset();
  XCloseDisplay(display);
  return failed == 0 ? 0 : 1;
}
