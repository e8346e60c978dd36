// The clipboard on X11 through GTK. X11 clipboard data lives in the owning process: it is
// served from here until another program takes the clipboard, and handed to a clipboard
// manager at exit when one runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/main_thread.h"

namespace tilora {

class GtkClipboardWriter : public ClipboardWriter {
 public:
  // Any thread. Cheap; GTK is touched only by the writes, on the main thread.
  explicit GtkClipboardWriter(MainThread& main_thread);

  // Any thread; the write runs on the main thread while the caller waits. Offers "image/png"
  // first and "image/bmp" second, each exactly the given bytes.
  Status set_image(std::vector<uint8_t> png, std::vector<uint8_t> bmp) override;
  // Any thread, as set_image. Offered under the usual text targets; the UTF-8 ones carry the
  // bytes unchanged (no CR added before line feeds).
  Status set_text(std::string text) override;

 private:
  MainThread& main_thread_;
};

}  // namespace tilora
