#include "platform/desktop/gtk_start_without_gl.h"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <stdlib.h>

namespace tilora {

namespace {

constexpr const char* kGdkGl = "GDK_GL";
constexpr const char* kEglVendors = "__EGL_VENDOR_LIBRARY_FILENAMES";
// Not a vendor file, and a name nobody but root can put one at: libglvnd would load the
// library a vendor file names.
constexpr const char* kNoVendor = "/dev/null";

// EGL_NO_DISPLAY, EGL_EXTENSIONS: the client extensions, which libglvnd answers by reading its
// vendor list. Called through the symbol the engine's library already brought in, so that
// this process needs no EGL headers of its own.
void settle_egl_vendors() {
  using QueryString = const char* (*)(void* display, int name);
  constexpr int kEglExtensions = 0x3055;
  if (auto query = reinterpret_cast<QueryString>(dlsym(RTLD_DEFAULT, "eglQueryString"))) {
    (void)query(nullptr, kEglExtensions);
  }
}

}  // namespace

bool start_gtk_without_gl() {
  const bool gdk_gl_ours = ::getenv(kGdkGl) == nullptr;
  const bool egl_ours = ::getenv(kEglVendors) == nullptr;
  if (gdk_gl_ours) ::setenv(kGdkGl, "disable", 1);
  gdk_set_allowed_backends("x11");  // grabs, global keys and placement need X11
  const bool opened = gtk_init_check(nullptr, nullptr);
  if (gdk_gl_ours) ::unsetenv(kGdkGl);  // read once, by the display's opening
  if (egl_ours) {
    ::setenv(kEglVendors, kNoVendor, 1);
    settle_egl_vendors();
    ::unsetenv(kEglVendors);
  }
  return opened;
}

}  // namespace tilora
