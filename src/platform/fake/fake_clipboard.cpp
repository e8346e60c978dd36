/*
 * Keeps clipboard writes in memory. set_image and set_text each build a FakeClipboardWrite and its
 * log arguments. write stamps the caller's thread and passes the entry to on_main. There,
 * record_status logs the op, and a scripted failure returns before the entry is stored. Otherwise
 * the entry is appended to writes_ under mutex_, which writes and contents also take on any
 * thread.
 */
#include "platform/fake/fake_clipboard.h"

#include <memory>

namespace tilora {

Status FakeClipboard::write(std::string op, std::vector<std::string> args,
                            FakeClipboardWrite entry) {
  // Read before the hop to the main thread, so the entry names the requesting thread and not the
  // main thread.
  entry.caller = std::this_thread::get_id();
  // Shared so the main-thread task stays copyable without copying the image bytes.
  auto shared = std::make_shared<FakeClipboardWrite>(std::move(entry));
  return on_main<void>([this, op = std::move(op), args = std::move(args), shared]() -> Status {
    TILORA_TRY(record_status(op, args, shared->caller));
    std::lock_guard lock(mutex_);
    writes_.push_back(std::move(*shared));
    return ok_status();
  });
}

Status FakeClipboard::set_image(std::vector<uint8_t> png, std::vector<uint8_t> bmp) {
  // The log gets byte counts, not bytes: a 3-byte PNG with an empty BMP logs as "3" and "0".
  std::vector<std::string> args{std::to_string(png.size()), std::to_string(bmp.size())};
  FakeClipboardWrite entry;
  entry.kind = FakeClipboardWrite::Kind::Image;
  entry.png = std::move(png);
  entry.bmp = std::move(bmp);
  return write("set_image", std::move(args), std::move(entry));
}

Status FakeClipboard::set_text(std::string text) {
  std::vector<std::string> args{text};
  FakeClipboardWrite entry;
  entry.kind = FakeClipboardWrite::Kind::Text;
  entry.text = std::move(text);
  return write("set_text", std::move(args), std::move(entry));
}

std::vector<FakeClipboardWrite> FakeClipboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::optional<FakeClipboardWrite> FakeClipboard::contents() const {
  std::lock_guard lock(mutex_);
  if (writes_.empty()) return std::nullopt;
  return writes_.back();
}

}  // namespace tilora
