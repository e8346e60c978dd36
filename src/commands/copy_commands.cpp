/*
 * Copies a capture's image, an uploaded image or a capture's recognised text to the clipboard,
 * refusing locked captures through the shared lookup first. The text path runs recognition on the
 * blocking pool, then moves to a runtime task that counts non-blank lines and copies. The result
 * goes to a continuation held in a shared pointer. Line counting decodes UTF-8 by hand and treats
 * any undecodable or four-byte sequence as content.
 */
#include "commands/copy_commands.h"

#include <memory>

#include "commands/capture_lookup.h"
#include "store/image_codec.h"
#include "commands/raw_request.h"
#include "flow/app.h"
#include "flow/clipboard_copy.h"
#include "flow/text_recognition.h"
#include "store/store.h"

namespace tilora::commands {
namespace {

bool is_unicode_white_space(char32_t c) {
  // The code points of Unicode's White_Space property.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// True when the piece holds a code point that is not white space. Bytes that do not decode
// count as content.
bool has_content(std::string_view piece) {
  size_t i = 0;
  while (i < piece.size()) {
    const auto b = static_cast<unsigned char>(piece[i]);
    char32_t c = 0;
    size_t length = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b >> 5) == 0x6 && i + 1 < piece.size()) {
      // The continuation bits are taken without checking the 10xxxxxx marker: C2 A0 gives (2 << 6)
      // | 0x20 = U+00A0, a no-break space, so a line holding only it is blank.
      c = ((b & 0x1F) << 6) | (piece[i + 1] & 0x3F);
      length = 2;
    } else if ((b >> 4) == 0xE && i + 2 < piece.size()) {
      c = ((b & 0x0F) << 12) | ((piece[i + 1] & 0x3F) << 6) | (piece[i + 2] & 0x3F);
      length = 3;
    } else {
      // Also reached by a two- or three-byte lead whose sequence runs past the piece's end.
      return true;  // four-byte sequences hold no white space; broken bytes are content
    }
    if (!is_unicode_white_space(c)) return true;
    i += length;
  }
  return false;
}

}  // namespace

uint64_t count_non_blank_lines(std::string_view text) {
  uint64_t count = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The next start is taken before `end` is clamped: for "a\nb" the first piece is "a" and next
    // is 2, and a final "\n" leaves start equal to the size, so no empty last piece is counted.
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    if (has_content(piece)) ++count;
    start = next;
  }
  return count;
}

Status copy_capture(const App& app, Store& store, const std::string& id) {
  auto capture = unlocked_capture(store, id);
  if (!capture) return std::move(capture).take_error();
  auto image = read_image_file(capture->path);
  if (!image) return std::move(image).take_error();
  return copy_image_to_clipboard(app, *image);
}

Status copy_png(const App& app, Store& store, const CommandCall& call) {
  // The header's id, when present, is only checked for existence and lock; the pixels copied are
  // the body's, not the stored file's.
  if (auto id = usable_capture_id(call)) {
    auto capture = unlocked_capture(store, *id);
    if (!capture) return std::move(capture).take_error();
  }
  auto body = raw_body(call);
  if (!body) return std::move(body).take_error();
  auto image = decode_image(*body);
  if (!image) return std::move(image).take_error();
  return copy_image_to_clipboard(app, *image);
}

void copy_capture_text(const App& app, Store& store, const std::string& id,
                       std::function<void(Result<uint64_t>)> done) {
  auto capture = unlocked_capture(store, id);
  if (!capture) {
    done(std::move(capture).take_error());
    return;
  }
  // The runtime wants copyable jobs; the shared pointer carries the one-shot continuation.
  auto finish = std::make_shared<std::function<void(Result<uint64_t>)>>(std::move(done));
  app.platform().runtime().spawn_blocking([app, path = std::move(capture->path), finish] {
    auto text = ocr_job(app.platform().text_recognizer(), path);
    // Back on a task worker so the pool's thread is free for the next recognition.
    app.platform().runtime().spawn([app, text = std::move(text), finish]() mutable {
      if (!text) {
        (*finish)(std::move(text).take_error());
        return;
      }
      // A text with no non-blank line is not copied at all, and the page gets 0.
      const uint64_t lines = count_non_blank_lines(*text);
      if (lines == 0) {
        (*finish)(uint64_t{0});
        return;
      }
      auto copied = copy_text_to_clipboard(app, std::move(*text));
      if (!copied) {
        (*finish)(std::move(copied).take_error());
        return;
      }
      (*finish)(lines);
    });
  });
}

}  // namespace tilora::commands
