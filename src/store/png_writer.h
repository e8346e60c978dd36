// PNG encoding of RGBA images: capture files, thumbnails and clipboard data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/image.h"
#include "common/result.h"
#include "store/dirs.h"

namespace tilora {

struct PngEncodeOptions {
  // Threads that filter and compress row bands at once; 0 means one per core.
  unsigned threads = 0;
  // Rows are split into bands of at least this many filtered bytes. Small enough that a
  // band's data stays in the core's cache between filtering and compression, large enough
  // that the fresh compression window of every band costs little size; a small image is one
  // band. The split depends on the image only, so the bytes do not depend on the machine.
  size_t min_band_bytes = size_t{512} << 10;
  // libdeflate's level, 1 to 12. The fastest by default: screenshots are large and the user
  // waits for the file; the benches compare the others.
  int level = 1;
};

// Encodes `image` as a standard PNG: IHDR (8-bit RGBA, not interlaced), IDAT chunks, IEND and
// nothing else. Each row gets the filter that looks cheapest to compress; the data is DEFLATE
// at its fastest setting, in parallel row bands joined into one zlib stream.
// Error: "Zero width not allowed" or "Zero height not allowed". Any thread; it starts and
// joins its own worker threads.
Result<std::vector<uint8_t>> encode_png(const RgbaImage& image, const PngEncodeOptions& options = {});

// Creates or replaces the file at `path` with the PNG of `image`, through "<path>.tmp" created
// anew (a stale one removed first, links never followed) and renamed over `path`. The file gets
// `access` (owner_only for the library's thumbnails, user_umask for captures in the user's
// folder), narrowed by the umask.
// Error, without prefix: the operating system's text when the file cannot be created, written
// or renamed ("No such file or directory (os error 2)"), or the encoder's text as in
// encode_png. A failure leaves `path` as it was and removes the temporary. Any thread.
Status write_png(const std::filesystem::path& path, const RgbaImage& image, FileAccess access,
                 const PngEncodeOptions& options = {});

}  // namespace tilora
