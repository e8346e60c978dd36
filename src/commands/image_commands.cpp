#include "commands/image_commands.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "commands/capture_lookup.h"
#include "commands/events.h"
#include "store/image_codec.h"
#include "commands/private_files.h"
#include "commands/raw_request.h"
#include "common/durable_file.h"
#include "common/json.h"
#include "common/os_error.h"
#include "flow/app.h"
#include "store/dirs.h"
#include "store/png_writer.h"
#include "store/store.h"
#include "store/thumbnail.h"

namespace tilora::commands {
namespace {

namespace fs = std::filesystem;

// Capture files follow the user's umask; kept originals are the library's own.
constexpr mode_t kCaptureFileMode = 0666;
constexpr mode_t kLibraryFileMode = 0600;

std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// X.png gives X.png.tmp; a name without an extension gets ".png.tmp".
fs::path temporary_beside(const fs::path& capture_file) {
  fs::path temp = capture_file;
  temp.replace_extension("png.tmp");
  return temp;
}

Capture* find_record(std::vector<Capture>& captures, std::string_view id) {
  auto it = std::find_if(captures.begin(), captures.end(), [&](const Capture& c) { return c.id == id; });
  return it == captures.end() ? nullptr : &*it;
}

Status rename_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return Error{os_error_text(ec)};
  return ok_status();
}

// Writes `bytes` beside the capture and renames them over it. On failure nothing stays behind.
Status replace_capture_file(const fs::path& capture_file, std::span<const uint8_t> bytes) {
  const fs::path temp = temporary_beside(capture_file);
  TILORA_TRY(write_new_file(temp, bytes, kCaptureFileMode));
  auto renamed = rename_over(temp, capture_file);
  if (!renamed) {
    std::error_code ignored;
    fs::remove(temp, ignored);
  }
  return renamed;
}

fs::path kept_original_path(const Store& store, const std::string& id) {
  return store.root() / "originals" / (id + ".png");
}

// A kept original that a save left behind without the index naming it (the program was killed
// before the index write, or that write failed and the program then stopped). It is the image
// as first captured, while the capture file may already hold an annotation: it must be taken
// as the record's original, never replaced. A backup only ever appears whole (by a rename), but
// one written by an older version could be cut short: only an image that decodes counts.
bool left_original_at(const fs::path& backup) {
  auto bytes = read_file(backup, FinalLink::refuse);
  return bytes && decode_image(as_bytes(*bytes)).ok();
}

// Copies the capture file to `backup` through a temporary file and a rename, so that the name
// never holds a partial copy. Error: "sauvegarde de l'original : " and the system's text.
Status keep_original(const fs::path& capture_file, const fs::path& backup) {
  auto current = read_file(capture_file);
  if (!current) return err(kOriginalBackupPrefix + current.error());
  fs::path temp = backup;
  temp += ".tmp";
  if (auto written = write_new_file(temp, as_bytes(*current), kLibraryFileMode); !written) {
    return err(kOriginalBackupPrefix + written.error());
  }
  if (auto renamed = rename_over(temp, backup); !renamed) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return err(kOriginalBackupPrefix + renamed.error());
  }
  return ok_status();
}

}  // namespace

Result<std::vector<uint8_t>> capture_image(Store& store, const std::string& id, bool original) {
  auto capture = store.get(id);
  if (!capture) return err(kCaptureNotFoundText);
  const fs::path& file = original && capture->original ? *capture->original : capture->path;
  auto bytes = read_file(file);
  if (!bytes) return std::move(bytes).take_error();
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

Result<AnnotatedBody> read_annotated_body(std::span<const uint8_t> body) {
  if (body.size() <= 3) return err(kIncompleteUploadText);
  const uint64_t document_size = uint64_t{body[0]} | (uint64_t{body[1]} << 8) | (uint64_t{body[2]} << 16) |
                                 (uint64_t{body[3]} << 24);
  // 64-bit arithmetic: 4 + N cannot wrap.
  if (body.size() < 4 + document_size) return err(kIncompleteUploadText);
  const auto document_bytes = body.subspan(4, document_size);
  auto document =
      json::parse(std::string_view(reinterpret_cast<const char*>(document_bytes.data()), document_bytes.size()));
  if (!document) return std::move(document).take_error();
  AnnotatedBody read;
  read.document = std::move(*document);
  read.image_bytes = body.subspan(4 + document_size);
  auto image = decode_image(read.image_bytes);
  if (!image) return err(kUnreadableImagePrefix + image.error());
  read.image = std::move(*image);
  // A capture file is always a PNG: a body in another format is stored as the PNG of its image.
  if (!is_png(read.image_bytes)) {
    auto png = encode_png(read.image);
    if (!png) return std::move(png).take_error();
    read.encoded_png = std::move(*png);
  }
  return read;
}

Result<Capture> save_annotated(const App& app, Store& store, const CommandCall& call) {
  const auto id = usable_capture_id(call);
  if (!id) return err(kNoCaptureIdText);
  auto body = raw_body(call);
  if (!body) return std::move(body).take_error();
  auto read = read_annotated_body(*body);
  if (!read) return std::move(read).take_error();
  AnnotatedBody& annotated = *read;
  const std::span<const uint8_t> file_bytes = annotated.capture_file_bytes();
  const RgbaImage* image = &annotated.image;

  Capture reply;
  {
    auto captures = store.captures().lock();
    Capture* record = find_record(*captures, *id);
    if (!record) return err(kCaptureNotFoundText);

    // What this call set aside, so that a failure before the rename can take it back. A
    // backup found in place is never taken back: it is the only copy of the original.
    std::optional<fs::path> backup_made;
    if (!record->original) {
      if (!id_usable_in_file_name(*id)) return err(kCaptureNotFoundText);
      TILORA_TRY(ensure_dir(store.root() / "originals", FileAccess::owner_only));
      const fs::path backup = kept_original_path(store, *id);
      if (!left_original_at(backup)) {
        TILORA_TRY(keep_original(record->path, backup));
        backup_made = backup;
      }
      record->original = backup;
      // The index names the original before the capture file changes: whatever stops this
      // save later, no later save can take an annotated file for the original.
      if (auto named = store.save_index(*captures); !named) {
        if (backup_made) {
          record->original.reset();
          std::error_code ignored;
          fs::remove(*backup_made, ignored);
        }
        return std::move(named).take_error();
      }
    }

    auto replaced = replace_capture_file(record->path, file_bytes);
    if (!replaced) {
      if (backup_made) {
        // The index on disk names the new backup: it goes only once an index without it is
        // written, else record and file stay (a revert then puts back the same picture).
        record->original.reset();
        if (store.save_index(*captures)) {
          std::error_code ignored;
          fs::remove(*backup_made, ignored);
        } else {
          record->original = *backup_made;
        }
      }
      return std::move(replaced).take_error();
    }

    // The new image is in place. A thumbnail that cannot be written fails the save, so that the
    // editor says so and the user can save again; the record keeps its last complete save
    // until then (the kept original stays named, so the next save does not copy again).
    TILORA_TRY(write_png(record->thumb, make_thumbnail(*image), FileAccess::owner_only));
    record->width = image->width;
    record->height = image->height;
    record->bytes = file_bytes.size();
    record->annotations = std::move(annotated.document);
    record->rev += 1;
    reply = *record;
    TILORA_TRY(store.save_index(*captures));
  }
  // Only a save that went through whole is announced: after a failure the editor holds the
  // error and the gallery is told by the next save that succeeds.
  (void)emit_signal(app, kEventCapturesChanged);
  return reply;
}

Result<Capture> revert_capture(const App& app, Store& store, const std::string& id) {
  Capture reply;
  Status thumbnail;
  Status saved;
  {
    auto captures = store.captures().lock();
    Capture* record = find_record(*captures, id);
    if (!record) return err(kCaptureNotFoundText);
    if (!record->original) {
      // A save interrupted before its index named the original may have left the capture file
      // annotated: the original it kept is put back all the same.
      const fs::path left = kept_original_path(store, id);
      if (!id_usable_in_file_name(id) || !left_original_at(left)) return err(kNotAnnotatedText);
      record->original = left;
    }
    const fs::path original = *record->original;

    auto original_bytes = read_file(original);
    if (!original_bytes) return std::move(original_bytes).take_error();
    auto image = decode_image(as_bytes(*original_bytes));
    if (!image) return std::move(image).take_error();
    TILORA_TRY(replace_capture_file(record->path, as_bytes(*original_bytes)));

    // The original is back in place: from here the record describes it whatever else fails.
    thumbnail = write_png(record->thumb, make_thumbnail(*image), FileAccess::owner_only);
    record->original.reset();
    record->width = image->width;
    record->height = image->height;
    std::error_code size_error;
    const auto size = fs::file_size(record->path, size_error);
    record->bytes = size_error ? 0 : size;
    record->annotations.reset();
    record->rev += 1;
    reply = *record;
    saved = store.save_index(*captures);
    if (saved) {
      // Only an index that no longer names the kept copy lets it go.
      std::error_code ignored;
      fs::remove(original, ignored);
    } else {
      // The index on disk still names the kept copy: keep both, so that no record ever names
      // a deleted original and a second revert finds it again.
      record->original = original;
    }
  }
  TILORA_TRY(std::move(saved));
  TILORA_TRY(std::move(thumbnail));
  (void)emit_signal(app, kEventCapturesChanged);
  return reply;
}

}  // namespace tilora::commands
