#include "platform/desktop/screen_capture_x11.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// Xlib defines macros (Status, None, Bool ...) that clash with our names: include it last and
// drop the one we use ourselves.
#include "common/frame_buffers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>
#undef Status

namespace tilora {
namespace {

// ---------------------------------------------------------------------------------------------
// Error trap. Xlib's default handler ends the process, and BadWindow is routine here (a window
// can vanish between listing it and reading it). The handler is process-wide, so it records
// errors of our own connections in the trap that the calling thread has open and hands every
// other display's errors to the handler it replaced (GDK's, normally).

struct ErrorTrap;
thread_local ErrorTrap* active_trap = nullptr;

std::mutex handler_mutex;
XErrorHandler previous_handler = nullptr;  // guarded by handler_mutex
std::set<::Display*>& our_displays() {     // guarded by handler_mutex
  static std::set<::Display*> displays;
  return displays;
}

int record_error(::Display* display, XErrorEvent* event);

// Runs on the calling thread for the length of one locked section of our connection.
struct ErrorTrap {
  explicit ErrorTrap(::Display* d) : display(d), outer(active_trap) { active_trap = this; }
  ~ErrorTrap() { active_trap = outer; }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for every request sent so far and returns the first error code seen since the last
  // call (0 when none), clearing it.
  int sync_and_take() {
    XSync(display, False);
    return take();
  }
  int take() { return std::exchange(error_code, 0); }

  ::Display* display;
  ErrorTrap* outer;
  int error_code = 0;
};

int record_error(::Display* display, XErrorEvent* event) {
  for (ErrorTrap* trap = active_trap; trap != nullptr; trap = trap->outer) {
    if (trap->display == display) {
      if (trap->error_code == 0) trap->error_code = event->error_code;
      return 0;
    }
  }
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(handler_mutex);
    if (our_displays().contains(display)) return 0;  // late error of a finished call
    previous = previous_handler;
  }
  return previous != nullptr ? previous(display, event) : 0;
}

void register_display(::Display* display) {
  std::lock_guard lock(handler_mutex);
  if (our_displays().empty()) {
    XErrorHandler replaced = XSetErrorHandler(record_error);
    if (replaced != record_error) previous_handler = replaced;
  }
  our_displays().insert(display);
}

void unregister_display(::Display* display) {
  std::lock_guard lock(handler_mutex);
  our_displays().erase(display);
}

std::string x_error_text(::Display* display, int code) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Texts of this layer.

constexpr const char* kNoMonitor = "capture d'écran : écran introuvable";
constexpr const char* kNoWindow = "capture d'écran : fenêtre introuvable";

Error x_failure(::Display* display, const std::string& what, int code) {
  if (code == 0) return err("capture d'écran : " + what);
  return err("capture d'écran : " + what + " (" + x_error_text(display, code) + ")");
}

// ---------------------------------------------------------------------------------------------
// Window properties.

struct Property {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  std::vector<unsigned char> bytes;  // format 32 items are stored as `long`, as Xlib gives them

  std::vector<unsigned long> cardinals() const {
    std::vector<unsigned long> out;
    if (format != 32) return out;
    out.resize(items);
    std::memcpy(out.data(), bytes.data(), items * sizeof(long));
    return out;
  }
};

// Caller holds the connection and a trap. None when the window or the property is missing.
std::optional<Property> read_property(::Display* display, Window window, Atom name,
                                      Atom type = AnyPropertyType) {
  Atom actual_type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, name, 0, std::numeric_limits<long>::max() / 4,
                                        False, type, &actual_type, &format, &items, &remaining,
                                        &data);
  if (status != Success || actual_type == 0 /* None */) {
    if (data != nullptr) XFree(data);
    return std::nullopt;
  }
  Property property;
  property.type = actual_type;
  property.format = format;
  property.items = items;
  const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
  if (data != nullptr) {
    property.bytes.assign(data, data + items * unit);
    XFree(data);
  }
  return property;
}

std::string latin1_to_utf8(const std::vector<unsigned char>& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Pixel conversion. This runs on every capture, over up to 8 million pixels: the common
// 24-bit TrueColor layout gets a loop the compiler vectorises.

int mask_shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

int mask_bits(unsigned long mask) {
  int bits = 0;
  for (; mask != 0; mask >>= 1) bits += static_cast<int>(mask & 1);
  return bits;
}

uint8_t scale_channel(unsigned long pixel, unsigned long mask, int shift, int bits) {
  const unsigned long value = (pixel & mask) >> shift;
  if (bits == 8) return static_cast<uint8_t>(value);
  if (bits == 0) return 0;
  const unsigned long max = (1UL << bits) - 1;
  return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

bool host_is_little_endian() {
  const uint16_t probe = 1;
  uint8_t first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

// One pixel of the 24-bit TrueColor layout: memory order B, G, R, X becomes R, G, B, 255.
inline void convert_bgrx_pixel(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t x) {
  uint32_t pixel = 0;
  std::memcpy(&pixel, src + 4 * x, 4);
  const uint32_t rgba =
      ((pixel >> 16) & 0xFFu) | (pixel & 0xFF00u) | ((pixel & 0xFFu) << 16) | 0xFF000000u;
  std::memcpy(dst + 4 * x, &rgba, 4);
}

// One row of that layout. Blocks of a fixed pixel count: at -O2 the compiler vectorises only
// loops that need no remainder handling, so the fixed inner loop becomes SSE2 code (four
// pixels a step; a 4K grab went from 36 to 21 ms) and the few pixels left go one by one. Kept
// out of line: inlined, the rows' no-alias promise is lost and the loop stays scalar.
[[gnu::noinline]] void convert_bgrx_row(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                        uint32_t width) {
  constexpr uint32_t kBlock = 8;
  uint32_t x = 0;
  for (; x + kBlock <= width; x += kBlock) {
    for (uint32_t i = 0; i < kBlock; ++i) convert_bgrx_pixel(src, dst, size_t{x} + i);
  }
  for (; x < width; ++x) convert_bgrx_pixel(src, dst, x);
}

// One row of `image` as opaque RGBA into `dst` (image->width pixels).
void convert_row(XImage* image, uint32_t y, uint8_t* dst) {
  const uint32_t width = static_cast<uint32_t>(image->width);
  const uint8_t* src = reinterpret_cast<const uint8_t*>(image->data) +
                       size_t{y} * static_cast<size_t>(image->bytes_per_line);
  const bool native_32 = image->bits_per_pixel == 32 &&
                         (image->byte_order == LSBFirst) == host_is_little_endian();
  if (native_32 && host_is_little_endian() && image->red_mask == 0xFF0000 &&
      image->green_mask == 0xFF00 && image->blue_mask == 0xFF) {
    convert_bgrx_row(src, dst, width);
    return;
  }

  const int rs = mask_shift(image->red_mask), gs = mask_shift(image->green_mask),
            bs = mask_shift(image->blue_mask);
  const int rb = mask_bits(image->red_mask), gb = mask_bits(image->green_mask),
            bb = mask_bits(image->blue_mask);
  for (uint32_t x = 0; x < width; ++x) {
    unsigned long pixel = 0;
    if (native_32) {
      uint32_t value = 0;
      std::memcpy(&value, src + 4 * size_t{x}, 4);
      pixel = value;
    } else {
      pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
    }
    dst[4 * x + 0] = scale_channel(pixel, image->red_mask, rs, rb);
    dst[4 * x + 1] = scale_channel(pixel, image->green_mask, gs, gb);
    dst[4 * x + 2] = scale_channel(pixel, image->blue_mask, bs, bb);
    dst[4 * x + 3] = 255;
  }
}

// Copies `image` into `out` at (dx, dy), as opaque RGBA.
void convert_to_rgba(XImage* image, RgbaImage& out, uint32_t dx, uint32_t dy) {
  const size_t out_stride = size_t{out.width} * 4;
  for (uint32_t y = 0; y < static_cast<uint32_t>(image->height); ++y) {
    convert_row(image, y, out.pixels.data() + (size_t{dy} + y) * out_stride + size_t{dx} * 4);
  }
}

// `image` as a new opaque RGBA image. Worker threads (the calling one among them) take the
// next block of rows in turn: in one thread a 4K screen took 21 ms on a quiet machine and
// several times that while other programs kept every core busy, which a single thread of a
// busy machine feels fully, and then the capture lost to tools that grab the same screen.
RgbaImage rgba_of(XImage* image) {
  RgbaImage out;
  out.width = static_cast<uint32_t>(image->width);
  out.height = static_cast<uint32_t>(image->height);
  // Every byte is written below: a buffer kept from the last capture saves the kernel's clearing
  // of a new one.
  out.pixels = frame_buffers().take(size_t{out.width} * out.height * 4);
  const size_t row_bytes = size_t{out.width} * 4;
  constexpr uint32_t kRowsPerBlock = 64;
  std::atomic<uint32_t> next{0};
  const auto work = [&] {
    for (uint32_t first = next.fetch_add(kRowsPerBlock); first < out.height;
         first = next.fetch_add(kRowsPerBlock)) {
      const uint32_t end = std::min(out.height, first + kRowsPerBlock);
      for (uint32_t y = first; y < end; ++y) convert_row(image, y, out.pixels.data() + y * row_bytes);
    }
  };
  const uint32_t blocks = (out.height + kRowsPerBlock - 1) / kRowsPerBlock;
  if (blocks == 0) return out;
  const unsigned helper_count = std::min(std::max(1u, std::thread::hardware_concurrency()), blocks) - 1;
  std::vector<std::thread> helpers;
  for (unsigned i = 0; i < helper_count; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads than wished: the others take over the rows
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return out;
}

struct MonitorInfo {
  MonitorHandle handle = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool primary = false;
};

struct Rect {
  int64_t x = 0, y = 0, width = 0, height = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

struct X11ScreenCapture::Connection {
  ::Display* display = nullptr;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  uint32_t root_width = 0;
  uint32_t root_height = 0;
  bool has_randr_monitors = false;
  bool has_shm = false;
  bool has_composite = false;

  // One shared-memory image, kept between grabs of the same size.
  XShmSegmentInfo shm{};
  XImage* shm_image = nullptr;

  enum AtomIndex {
    kClientListStacking,
    kClientList,
    kActiveWindow,
    kFrameExtents,
    kGtkFrameExtents,
    kWmPid,
    kWmName,
    kUtf8String,
    kWmState,
    kNetWmState,
    kNetWmStateHidden,
    kWindowType,
    kTypeDesktop,
    kTypeToolbar,
    kTypeUtility,
    kTypeMenu,
    kTypeSplash,
    kSupportingWmCheck,
    kAtomCount
  };
  Atom atoms[kAtomCount] = {};

  ~Connection() {
    if (display == nullptr) return;
    ErrorTrap trap(display);
    release_shm_image();
    XCloseDisplay(display);
    unregister_display(display);
  }

  void release_shm_image() {
    if (shm_image == nullptr) return;
    XShmDetach(display, &shm);
    XSync(display, False);
    XDestroyImage(shm_image);  // frees the XImage only: data points into the segment
    shmdt(shm.shmaddr);
    shm_image = nullptr;
    shm = {};
  }

  // ---- monitors -----------------------------------------------------------------------------

  // Also refreshes the root's size: the screen changes size when monitors come and go, and
  // this connection outlives any one layout.
  std::vector<MonitorInfo> read_monitors() {
    Window root_out = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth_out = 0;
    if (XGetGeometry(display, root, &root_out, &x, &y, &width, &height, &border, &depth_out)) {
      root_width = width;
      root_height = height;
    }
    std::vector<MonitorInfo> result;
    if (has_randr_monitors) {
      int count = 0;
      XRRMonitorInfo* list = XRRGetMonitors(display, root, True, &count);
      for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = list[i];
        if (m.width <= 0 || m.height <= 0) continue;
        result.push_back(MonitorInfo{static_cast<MonitorHandle>(m.name), m.x, m.y,
                                     static_cast<uint32_t>(m.width),
                                     static_cast<uint32_t>(m.height), m.primary != 0});
      }
      if (list != nullptr) XRRFreeMonitors(list);
    }
    if (result.empty()) {
      // No RandR monitor (old server, or RandR missing): the whole screen is the one monitor.
      result.push_back(MonitorInfo{0, 0, 0, root_width, root_height, true});
    }
    return result;
  }

  std::optional<MonitorInfo> find_monitor(MonitorHandle handle) {
    for (const MonitorInfo& m : read_monitors()) {
      if (m.handle == handle) return m;
    }
    return std::nullopt;
  }

  // ---- grabs --------------------------------------------------------------------------------

  // Caller holds a trap. Reads (x, y, w, h) of the root, which lies wholly on the screen, and
  // hands the server's image to `use`; the image lives only for that call.
  template <class Use>
  Result<void> read_root_area(ErrorTrap& trap, bool use_shm, int x, int y, uint32_t w, uint32_t h,
                              Use use) {
    if (use_shm && has_shm) {
      if (prepare_shm_image(trap, w, h)) {
        if (XShmGetImage(display, root, shm_image, x, y, AllPlanes)) {
          use(shm_image);
          return {};
        }
        const int code = trap.sync_and_take();
        return x_failure(display, "lecture de l'écran impossible", code);
      }
      // The server refused the shared segment (a remote display): stay on the slow path.
      has_shm = false;
    }
    XImage* image = XGetImage(display, root, x, y, w, h, AllPlanes, ZPixmap);
    if (image == nullptr) {
      const int code = trap.sync_and_take();
      return x_failure(display, "lecture de l'écran impossible", code);
    }
    use(image);
    XDestroyImage(image);
    return {};
  }

  bool prepare_shm_image(ErrorTrap& trap, uint32_t w, uint32_t h) {
    if (shm_image != nullptr && static_cast<uint32_t>(shm_image->width) == w &&
        static_cast<uint32_t>(shm_image->height) == h) {
      return true;
    }
    release_shm_image();
    XImage* image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap,
                                    nullptr, &shm, w, h);
    if (image == nullptr) return false;
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * h;
    shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm.shmid < 0) {
      XDestroyImage(image);
      return false;
    }
    shm.shmaddr = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    if (shm.shmaddr == reinterpret_cast<char*>(-1)) {
      shmctl(shm.shmid, IPC_RMID, nullptr);
      XDestroyImage(image);
      shm = {};
      return false;
    }
    image->data = shm.shmaddr;
    shm.readOnly = False;
    trap.take();
    const bool attached = XShmAttach(display, &shm) != 0 && trap.sync_and_take() == 0;
    // Marked for removal now: the segment goes away with the last detach, even on a crash.
    shmctl(shm.shmid, IPC_RMID, nullptr);
    if (!attached) {
      XDestroyImage(image);
      shmdt(shm.shmaddr);
      shm = {};
      return false;
    }
    shm_image = image;
    return true;
  }

  // ---- windows ------------------------------------------------------------------------------

  // The window manager's check window, when one runs and publishes EWMH hints.
  bool has_window_manager() {
    auto check = read_property(display, root, atoms[kSupportingWmCheck], XA_WINDOW);
    if (!check || check->cardinals().empty()) return false;
    const Window wm = check->cardinals()[0];
    auto self = read_property(display, wm, atoms[kSupportingWmCheck], XA_WINDOW);
    return self && !self->cardinals().empty() && self->cardinals()[0] == wm;
  }

  std::vector<unsigned long> cardinals(Window window, Atom name, Atom type = AnyPropertyType) {
    auto property = read_property(display, window, name, type);
    return property ? property->cardinals() : std::vector<unsigned long>{};
  }

  bool has_atom(Window window, Atom name, Atom value) {
    for (unsigned long a : cardinals(window, name, XA_ATOM)) {
      if (a == value) return true;
    }
    return false;
  }

  bool minimized(Window window) {
    auto state = cardinals(window, atoms[kWmState], atoms[kWmState]);
    if (!state.empty() && state[0] == IconicState) return true;
    return has_atom(window, atoms[kNetWmState], atoms[kNetWmStateHidden]);
  }

  std::optional<std::string> title(Window window) {
    auto utf8 = read_property(display, window, atoms[kWmName], atoms[kUtf8String]);
    if (utf8 && utf8->format == 8 && !utf8->bytes.empty()) {
      return std::string(utf8->bytes.begin(), utf8->bytes.end());
    }
    auto legacy = read_property(display, window, XA_WM_NAME);
    if (!legacy) {
      // Either no title or no window: tell them apart.
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
      return std::string();
    }
    if (legacy->format != 8) return std::string();
    if (legacy->type == XA_STRING) return latin1_to_utf8(legacy->bytes);
    if (legacy->type == atoms[kUtf8String]) {
      return std::string(legacy->bytes.begin(), legacy->bytes.end());
    }
    // COMPOUND_TEXT and other encodings: let Xlib convert.
    XTextProperty text{};
    text.value = legacy->bytes.data();
    text.encoding = legacy->type;
    text.format = legacy->format;
    text.nitems = legacy->items;
    char** list = nullptr;
    int count = 0;
    std::string result;
    if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list != nullptr) {
      for (int i = 0; i < count; ++i) result += list[i];
      XFreeStringList(list);
    }
    return result;
  }

  uint32_t process_id(Window window) {
    auto pid = cardinals(window, atoms[kWmPid], XA_CARDINAL);
    return pid.empty() ? 0 : static_cast<uint32_t>(pid[0]);
  }

  // The visible frame in root coordinates: the client area plus the window manager's
  // decorations, minus the shadows a client-side decorated window draws around itself.
  std::optional<Rect> frame(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) return std::nullopt;
    Rect rect{x, y, attributes.width, attributes.height};
    auto add = cardinals(window, atoms[kFrameExtents], XA_CARDINAL);
    if (add.size() == 4) {  // left, right, top, bottom
      rect.x -= static_cast<int64_t>(add[0]);
      rect.y -= static_cast<int64_t>(add[2]);
      rect.width += static_cast<int64_t>(add[0] + add[1]);
      rect.height += static_cast<int64_t>(add[2] + add[3]);
    }
    auto shadow = cardinals(window, atoms[kGtkFrameExtents], XA_CARDINAL);
    if (shadow.size() == 4) {
      rect.x += static_cast<int64_t>(shadow[0]);
      rect.y += static_cast<int64_t>(shadow[2]);
      rect.width -= static_cast<int64_t>(shadow[0] + shadow[1]);
      rect.height -= static_cast<int64_t>(shadow[2] + shadow[3]);
    }
    rect.width = std::max<int64_t>(rect.width, 0);
    rect.height = std::max<int64_t>(rect.height, 0);
    return rect;
  }

  // The desktop background and untitled tool windows are not windows a user means to capture.
  bool excluded_type(Window window) {
    const auto types = cardinals(window, atoms[kWindowType], XA_ATOM);
    for (unsigned long type : types) {
      if (type == atoms[kTypeDesktop]) return true;
    }
    const bool tool = std::any_of(types.begin(), types.end(), [&](unsigned long type) {
      return type == atoms[kTypeToolbar] || type == atoms[kTypeUtility] ||
             type == atoms[kTypeMenu] || type == atoms[kTypeSplash];
    });
    if (!tool) return false;
    auto text = title(window);
    return !text || text->empty();
  }

  // Top-level windows, topmost first, as the window manager stacks its clients; without a
  // window manager, the mapped children of the root.
  std::vector<Window> stacked_top_levels() {
    std::vector<Window> result;
    if (has_window_manager()) {
      auto stacking = cardinals(root, atoms[kClientListStacking], XA_WINDOW);
      if (stacking.empty()) stacking = cardinals(root, atoms[kClientList], XA_WINDOW);
      result.assign(stacking.rbegin(), stacking.rend());
      return result;
    }
    Window root_out = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &root_out, &parent, &children, &count) && children != nullptr) {
      for (unsigned int i = count; i-- > 0;) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        if (attributes.map_state != IsViewable || attributes.override_redirect ||
            attributes.c_class != InputOutput) {
          continue;
        }
        result.push_back(children[i]);
      }
      XFree(children);
    }
    return result;
  }

  // Climbs from `window` to its child of the root; under a window manager that is the frame,
  // and the client is the descendant carrying WM_STATE.
  Window top_level_of(Window window) {
    Window current = window;
    for (int step = 0; step < 64 && current != 0; ++step) {
      Window root_out = 0, parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display, current, &root_out, &parent, &children, &count)) return 0;
      if (children != nullptr) XFree(children);
      if (parent == root || parent == 0) break;
      current = parent;
    }
    return client_of(current, 0);
  }

  Window client_of(Window window, int level) {
    if (read_property(display, window, atoms[kWmState], atoms[kWmState])) return window;
    if (level > 4) return 0;
    Window root_out = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root_out, &parent, &children, &count) && children) {
      for (unsigned int i = 0; i < count && found == 0; ++i) found = client_of(children[i], level + 1);
      XFree(children);
    }
    return level == 0 && found == 0 ? window : found;
  }
};

// ---------------------------------------------------------------------------------------------

X11ScreenCapture::X11ScreenCapture() = default;

X11ScreenCapture::~X11ScreenCapture() {
  std::lock_guard lock(mutex_);
  conn_.reset();
}

void X11ScreenCapture::set_segment_keep(std::chrono::milliseconds keep) { segment_release_.set_quiet(keep); }

bool X11ScreenCapture::holds_shared_segment() {
  std::lock_guard lock(mutex_);
  return conn_ && conn_->shm_image != nullptr;
}

void X11ScreenCapture::keep_segment_after_grab() {
  if (conn_ && conn_->shm_image != nullptr) segment_release_.poke();
}

void X11ScreenCapture::release_idle_segment() {
  std::lock_guard lock(mutex_);
  if (!conn_) return;
  ErrorTrap trap(conn_->display);
  conn_->release_shm_image();
}

void X11ScreenCapture::add_own_window(uint64_t xid) {
  std::lock_guard lock(mutex_);
  own_windows_.insert(xid);
}

void X11ScreenCapture::set_shared_memory_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  shared_memory_enabled_ = enabled;
}

Result<X11ScreenCapture::Connection*> X11ScreenCapture::connection() {
  if (conn_) return conn_.get();
  static std::once_flag threads_initialised;
  std::call_once(threads_initialised, [] { XInitThreads(); });

  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    return err(std::string("capture d'écran : impossible d'ouvrir l'affichage X (DISPLAY=") +
               (name != nullptr ? name : "") + ")");
  }
  register_display(display);
  auto conn = std::make_unique<Connection>();
  conn->display = display;
  ErrorTrap trap(display);
  const int screen = DefaultScreen(display);
  conn->root = RootWindow(display, screen);
  conn->visual = DefaultVisual(display, screen);
  conn->depth = DefaultDepth(display, screen);
  conn->root_width = static_cast<uint32_t>(DisplayWidth(display, screen));
  conn->root_height = static_cast<uint32_t>(DisplayHeight(display, screen));

  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (XRRQueryExtension(display, &event_base, &error_base) &&
      XRRQueryVersion(display, &major, &minor)) {
    conn->has_randr_monitors = major > 1 || (major == 1 && minor >= 5);
  }
  conn->has_shm = XShmQueryExtension(display) != 0;
  conn->has_composite = XCompositeQueryExtension(display, &event_base, &error_base) != 0;

  static const char* const names[Connection::kAtomCount] = {
      "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST",       "_NET_ACTIVE_WINDOW",
      "_NET_FRAME_EXTENTS",        "_GTK_FRAME_EXTENTS",     "_NET_WM_PID",
      "_NET_WM_NAME",              "UTF8_STRING",            "WM_STATE",
      "_NET_WM_STATE",             "_NET_WM_STATE_HIDDEN",   "_NET_WM_WINDOW_TYPE",
      "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_TOOLBAR",
      "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_MENU",
      "_NET_WM_WINDOW_TYPE_SPLASH",  "_NET_SUPPORTING_WM_CHECK"};
  XInternAtoms(display, const_cast<char**>(names), Connection::kAtomCount, False, conn->atoms);
  trap.sync_and_take();
  conn_ = std::move(conn);
  return conn_.get();
}

// ---- monitors -------------------------------------------------------------------------------

Result<std::optional<MonitorHandle>> X11ScreenCapture::monitor_from_point(PhysicalPoint point) {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return std::move(c).take_error();
  ErrorTrap trap((*c)->display);
  for (const MonitorInfo& m : (*c)->read_monitors()) {
    const int64_t px = point.x, py = point.y;
    if (px >= m.x && py >= m.y && px < int64_t{m.x} + m.width && py < int64_t{m.y} + m.height) {
      return std::optional<MonitorHandle>(m.handle);
    }
  }
  return std::optional<MonitorHandle>();
}

Result<std::vector<MonitorHandle>> X11ScreenCapture::monitors() {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return std::move(c).take_error();
  ErrorTrap trap((*c)->display);
  std::vector<MonitorHandle> handles;
  for (const MonitorInfo& m : (*c)->read_monitors()) handles.push_back(m.handle);
  return handles;
}

Result<bool> X11ScreenCapture::is_primary(MonitorHandle monitor) {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return std::move(c).take_error();
  ErrorTrap trap((*c)->display);
  auto m = (*c)->find_monitor(monitor);
  if (!m) return err(kNoMonitor);
  return m->primary;
}

Result<PhysicalPoint> X11ScreenCapture::monitor_origin(MonitorHandle monitor) {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return std::move(c).take_error();
  ErrorTrap trap((*c)->display);
  auto m = (*c)->find_monitor(monitor);
  if (!m) return err(kNoMonitor);
  return PhysicalPoint{m->x, m->y};
}

Result<RgbaImage> X11ScreenCapture::grab_monitor(MonitorHandle monitor) {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return std::move(c).take_error();
  Connection& conn = **c;
  ErrorTrap trap(conn.display);
  auto m = conn.find_monitor(monitor);
  if (!m) return err(kNoMonitor);

  // A monitor declared partly outside the screen keeps its size; what lies outside is black.
  const int64_t left = std::max<int64_t>(m->x, 0);
  const int64_t top = std::max<int64_t>(m->y, 0);
  const int64_t right = std::min<int64_t>(int64_t{m->x} + m->width, conn.root_width);
  const int64_t bottom = std::min<int64_t>(int64_t{m->y} + m->height, conn.root_height);
  if (right <= left || bottom <= top) return err("capture d'écran : l'écran est hors de la zone affichée");

  const bool partial = left != m->x || top != m->y || right - left != m->width ||
                       bottom - top != m->height;
  RgbaImage image;
  if (partial) {
    image = RgbaImage(m->width, m->height);
    for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  }
  auto grabbed = conn.read_root_area(
      trap, shared_memory_enabled_, static_cast<int>(left), static_cast<int>(top),
      static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top), [&](XImage* area) {
        if (partial) {
          convert_to_rgba(area, image, static_cast<uint32_t>(left - m->x),
                          static_cast<uint32_t>(top - m->y));
        } else {
          image = rgba_of(area);
        }
      });
  if (!grabbed) return std::move(grabbed).take_error();
  keep_segment_after_grab();
  return image;
}

Result<PhysicalPoint> X11ScreenCapture::cursor_position() {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return std::move(c).take_error();
  ErrorTrap trap((*c)->display);
  // The root's coordinates are device pixels, which are our physical pixels.
  ::Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer((*c)->display, (*c)->root, &root, &child, &rx, &ry, &wx, &wy, &mask)) {
    return err("capture d'écran : le pointeur est sur un autre écran");
  }
  return PhysicalPoint{rx, ry};
}

// ---- windows --------------------------------------------------------------------------------

Result<std::vector<WindowHandle>> X11ScreenCapture::windows() {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return std::move(c).take_error();
  Connection& conn = **c;
  ErrorTrap trap(conn.display);
  const uint32_t own_pid = static_cast<uint32_t>(getpid());
  std::vector<WindowHandle> result;
  for (Window window : conn.stacked_top_levels()) {
    if (own_windows_.contains(window) || conn.process_id(window) == own_pid) continue;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(conn.display, window, &attributes)) continue;  // gone meanwhile
    // Unmapped and not minimised: withdrawn, or on another workspace.
    if (attributes.map_state != IsViewable && !conn.minimized(window)) continue;
    if (conn.excluded_type(window)) continue;
    auto frame = conn.frame(window);
    if (!frame || frame->width == 0 || frame->height == 0) continue;
    result.push_back(window);
  }
  trap.sync_and_take();  // BadWindow of vanished windows is expected here
  return result;
}

Result<PhysicalRect> X11ScreenCapture::window_frame(WindowHandle window) {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return std::move(c).take_error();
  ErrorTrap trap((*c)->display);
  auto frame = (*c)->frame(static_cast<Window>(window));
  if (!frame) return err(kNoWindow);
  auto clamp32 = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  auto clampu = [](int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX)); };
  return PhysicalRect{clamp32(frame->x), clamp32(frame->y), clampu(frame->width),
                      clampu(frame->height)};
}

Result<std::string> X11ScreenCapture::window_title(WindowHandle window) {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return std::move(c).take_error();
  ErrorTrap trap((*c)->display);
  auto text = (*c)->title(static_cast<Window>(window));
  if (!text) return err(kNoWindow);
  return *text;
}

bool X11ScreenCapture::is_minimized(WindowHandle window) {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return false;
  ErrorTrap trap((*c)->display);
  return (*c)->minimized(static_cast<Window>(window));
}

uint32_t X11ScreenCapture::window_process_id(WindowHandle window) {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return 0;
  ErrorTrap trap((*c)->display);
  return (*c)->process_id(static_cast<Window>(window));
}

std::optional<WindowHandle> X11ScreenCapture::foreground_window() {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return std::nullopt;
  Connection& conn = **c;
  ErrorTrap trap(conn.display);
  if (conn.has_window_manager()) {
    auto active = conn.cardinals(conn.root, conn.atoms[Connection::kActiveWindow], XA_WINDOW);
    if (!active.empty() && active[0] != 0) return static_cast<WindowHandle>(active[0]);
  }
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(conn.display, &focus, &revert);
  if (focus == 0 /* None */ || focus == PointerRoot || focus == conn.root) return std::nullopt;
  const Window top = conn.top_level_of(focus);
  if (top == 0) return std::nullopt;
  return static_cast<WindowHandle>(top);
}

Result<RgbaImage> X11ScreenCapture::window_image(WindowHandle handle) {
  std::lock_guard lock(mutex_);
  auto c = connection();
  if (!c) return std::move(c).take_error();
  Connection& conn = **c;
  ErrorTrap trap(conn.display);
  if (!conn.has_composite) {
    return err("capture de fenêtre : l'extension Composite du serveur X est absente");
  }
  const Window window = static_cast<Window>(handle);
  auto frame = conn.frame(window);
  if (!frame) return err(kNoWindow);
  XWindowAttributes own_attributes;
  if (!XGetWindowAttributes(conn.display, window, &own_attributes)) return err(kNoWindow);
  if (own_attributes.map_state != IsViewable || conn.minimized(window)) {
    return err("capture de fenêtre : la fenêtre n'est pas affichée");
  }
  if (frame->width == 0 || frame->height == 0) return err("capture de fenêtre : fenêtre vide");

  // The child of the root holding the window: the decorations belong to the frame too.
  Window top = window;
  for (int depth = 0; depth < 64; ++depth) {
    Window root_out = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(conn.display, top, &root_out, &parent, &children, &count)) return err(kNoWindow);
    if (children != nullptr) XFree(children);
    if (parent == conn.root || parent == 0) break;
    top = parent;
  }
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(conn.display, top, &attributes)) return err(kNoWindow);
  if (attributes.map_state != IsViewable) {
    return err("capture de fenêtre : la fenêtre n'est pas affichée");
  }
  int top_x = 0, top_y = 0;
  Window child = 0;
  XTranslateCoordinates(conn.display, top, conn.root, 0, 0, &top_x, &top_y, &child);

  // Redirecting makes the server keep the window's contents off screen; an automatic
  // redirection stays invisible and coexists with a compositing manager's.
  trap.take();
  XCompositeRedirectWindow(conn.display, top, CompositeRedirectAutomatic);
  const Pixmap pixmap = XCompositeNameWindowPixmap(conn.display, top);
  int code = trap.sync_and_take();
  Result<RgbaImage> result = err("");
  if (code != 0) {
    result = x_failure(conn.display, "capture de fenêtre impossible", code);
  } else {
    // The pixmap covers the window with its border; the frame rectangle lies inside it.
    const int64_t px = frame->x - (top_x - attributes.border_width);
    const int64_t py = frame->y - (top_y - attributes.border_width);
    const int64_t pw = attributes.width + 2 * int64_t{attributes.border_width};
    const int64_t ph = attributes.height + 2 * int64_t{attributes.border_width};
    const int64_t x0 = std::max<int64_t>(px, 0), y0 = std::max<int64_t>(py, 0);
    const int64_t x1 = std::min(px + frame->width, pw), y1 = std::min(py + frame->height, ph);
    if (x1 <= x0 || y1 <= y0) {
      result = err("capture de fenêtre : fenêtre vide");
    } else {
      XImage* image = XGetImage(conn.display, pixmap, static_cast<int>(x0), static_cast<int>(y0),
                                static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                                AllPlanes, ZPixmap);
      if (image == nullptr) {
        result = x_failure(conn.display, "capture de fenêtre impossible", trap.sync_and_take());
      } else {
        // Images of a pixmap carry no visual: take the window's colour layout.
        if (image->red_mask == 0 && attributes.visual != nullptr) {
          image->red_mask = attributes.visual->red_mask;
          image->green_mask = attributes.visual->green_mask;
          image->blue_mask = attributes.visual->blue_mask;
        }
        result = rgba_of(image);
        XDestroyImage(image);
      }
    }
    XFreePixmap(conn.display, pixmap);
  }
  XCompositeUnredirectWindow(conn.display, top, CompositeRedirectAutomatic);
  trap.sync_and_take();
  return result;
}

}  // namespace tilora
