// The annotation editor's commands: the image of a capture (or its kept original), saving an
// annotated image with its document, and putting the original back. Runtime worker threads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/json.h"
#include "common/result.h"
#include "platform/web_bridge.h"
#include "store/capture.h"

namespace tilora {
class App;
class Store;
}  // namespace tilora

namespace tilora::commands {

inline constexpr const char* kNoCaptureIdText = "capture non précisée";
inline constexpr const char* kIncompleteUploadText = "envoi incomplet";
inline constexpr const char* kUnreadableImagePrefix = "image illisible : ";
inline constexpr const char* kOriginalBackupPrefix = "sauvegarde de l'original : ";
inline constexpr const char* kNotAnnotatedText = "cette capture n'a pas été annotée";

// The whole file of the capture, or of its kept original when asked and present; locked
// captures are served. Error: "capture introuvable", or the system's text.
Result<std::vector<uint8_t>> capture_image(Store& store, const std::string& id, bool original);

// The body of save_annotated, read: the document, the image, and the bytes of the capture
// file to write, which are always a PNG (the body's own bytes when they are one, else the PNG
// of the image).
struct AnnotatedBody {
  json::Value document;
  RgbaImage image;
  std::span<const uint8_t> image_bytes;  // inside the body that was read
  std::vector<uint8_t> encoded_png;      // empty when the body's image is a PNG

  std::span<const uint8_t> capture_file_bytes() const {
    return encoded_png.empty() ? image_bytes : std::span<const uint8_t>(encoded_png);
  }
};

// Reads N (u32 little-endian), N bytes of JSON document, then the image file. Error:
// "envoi incomplet", the JSON reader's text, "image illisible : " and the codec's text, or the
// PNG encoder's text. Any thread.
Result<AnnotatedBody> read_annotated_body(std::span<const uint8_t> body);

// Body: as read_annotated_body reads it; header
// "capture-id". Replaces the capture file with the image, keeping the first original, and
// stores the document. On the first save the original is copied to "originals/<id>.png" and
// the index naming it is written before the capture file changes; a file already there that
// no record names (left by an interrupted save) is taken as the original, never replaced.
// A failure before the new file is in place leaves the picture and the record as they were.
// A thumbnail that cannot be written then fails the save with the new file in place and the
// record as it was; an index that cannot be written fails it with the record changed in
// memory only. "captures-changed" is sent only after a save that went through whole.
Result<Capture> save_annotated(const App& app, Store& store, const CommandCall& call);

// Puts the kept original back over the capture file and forgets the annotations; a record
// without one takes the file an interrupted save left in "originals". Any failure
// before the original is back leaves the record and both files as they were; after that the
// record describes the restored file, even when the thumbnail or the index write then fails
// (the reply is that error). "captures-changed" is sent only after a revert that went through
// whole. The kept original is deleted only once an index without it is on disk; until then the
// record keeps naming it.
Result<Capture> revert_capture(const App& app, Store& store, const std::string& id);

}  // namespace tilora::commands
