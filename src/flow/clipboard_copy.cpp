/*
 * Each clipboard write takes the state's clipboard lock, creates the handle once, and keeps the
 * lock through encoding and the writer call.
 */
#include "flow/clipboard_copy.h"

#include "flow/app.h"
#include "flow/app_state.h"
#include "flow/bmp_writer.h"
#include "store/png_writer.h"

namespace tilora {
namespace {

// The handle is created by the first write of either kind and kept for good.
void ensure_handle(std::optional<ClipboardHandle>& handle) {
  if (!handle) handle.emplace();
}

}  // namespace

Status copy_encoded_image_to_clipboard(const App& app, std::vector<uint8_t> png, const RgbaImage& image) {
  auto handle = app.state().clipboard.lock();
  ensure_handle(*handle);
  // The PNG comes already encoded; only the BMP is built here, under the lock.
  return app.platform().clipboard().set_image(std::move(png), encode_bmp(image));
}

Status copy_image_to_clipboard(const App& app, const RgbaImage& image) {
  auto handle = app.state().clipboard.lock();
  ensure_handle(*handle);
  auto png = encode_png(image);
  // A PNG failure returns before the writer is called, so this call leaves the clipboard as it
  // was.
  if (!png) return err(kClipboardConversionText);
  return app.platform().clipboard().set_image(std::move(*png), encode_bmp(image));
}

Status copy_text_to_clipboard(const App& app, std::string text) {
  auto handle = app.state().clipboard.lock();
  ensure_handle(*handle);
  return app.platform().clipboard().set_text(std::move(text));
}

}  // namespace tilora
