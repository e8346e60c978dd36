// Helpers for the screen-capture, clipboard and text-recognition tests: a window manager for
// the length of a test, a known picture on the root window, child commands.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/image.h"

namespace tilora::capture_test {

// Any thread. Xlib must be made thread-safe before the process opens its first connection, as
// the program does at start: every helper here, and the tests' own connections, call this first.
void init_xlib_threads();

// Runs openbox on the test display from construction to destruction, and waits until it
// manages the screen (it publishes its EWMH check window).
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool running() const { return running_; }

 private:
  pid_t pid_ = -1;
  bool running_ = false;
};

// The picture as RGBA (alpha 255 where the file has none). Aborts the test run when it cannot
// be read: every test using it depends on it.
RgbaImage load_png(const std::filesystem::path& path);

// Makes `image` the root window's background (drawn from the top-left corner), so it stays on
// screen pixel for pixel under windows that come and go.
void show_on_root(const RgbaImage& image);

// Runs the command and waits for it; its exit status, or -1 when it could not run.
int run(const std::vector<std::string>& argv);

// Main thread. Runs the command while the GLib main loop keeps serving (the command may talk
// back to this process, as xclip does to a clipboard owner) and returns its standard output,
// byte for byte; none when it failed or did not end within 20 s.
std::optional<std::string> run_reading_output(const std::vector<std::string>& argv);

// The rectangle (x, y, w, h) of `image`, copied out.
RgbaImage crop(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t w, uint32_t h);

}  // namespace tilora::capture_test
