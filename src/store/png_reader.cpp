#include "store/png_reader.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "common/durable_file.h"
#include "store/image_codec.h"

namespace tilora {
namespace {

// The largest non-pixel chunk libpng may buffer (a palette or transparency chunk needs about
// a kilobyte), and how many such chunks it may keep.
constexpr png_alloc_size_t kMaxAncillaryChunkBytes = 64 * 1024;
constexpr png_uint_32 kMaxAncillaryChunks = 64;

// libpng reports errors by calling back and never returning: the callback keeps the text and
// jumps back into decode_rows. Everything with a destructor lives outside that function, so
// the jump skips none.
struct DecodeContext {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  char message[256] = {};
  std::jmp_buf jump;
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* context = static_cast<DecodeContext*>(png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", message);
  std::longjmp(context->jump, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, size_t count) {
  auto* context = static_cast<DecodeContext*>(png_get_io_ptr(png));
  if (count > context->size - context->position) png_error(png, "Read Error");
  std::memcpy(out, context->data + context->position, count);
  context->position += count;
}

// The same limits as every other image read, checked before any pixel memory is taken. On
// failure the context holds the limit's text. Kept apart from decode_rows: the text is a
// string with a destructor.
bool dimensions_fit(DecodeContext& context, uint32_t width, uint32_t height) {
  const Status fits = check_image_dimensions(width, height);
  if (fits) return true;
  std::snprintf(context.message, sizeof context.message, "%s", fits.error().c_str());
  return false;
}

// Decodes into `image`, using `rows` for the row pointers. On failure the context holds the
// codec's text.
bool decode_rows(DecodeContext& context, RgbaImage& image, std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, on_error, on_warning);
  if (png == nullptr) {
    std::snprintf(context.message, sizeof context.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(context.message, sizeof context.message, "out of memory");
    return false;
  }
  if (setjmp(context.jump) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }

  png_set_read_fn(png, &context, read_bytes);
  // Only the pixels matter. Every chunk that does not describe them (text, colour profiles,
  // unknown chunks) is skipped unread, and no chunk may ask for more than a small buffer, so
  // a short file that declares a huge chunk fails at once instead of allocating its size.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_chunk_malloc_max(png, kMaxAncillaryChunkBytes);
  png_set_chunk_cache_max(png, kMaxAncillaryChunks);
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_read_info(png, info);
  if (!dimensions_fit(context, png_get_image_width(png, info), png_get_image_height(png, info))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const int color_type = png_get_color_type(png, info);
  const bool has_transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
  if ((color_type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if ((color_type & PNG_COLOR_MASK_ALPHA) == 0 && !has_transparency)
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  if (png_get_rowbytes(png, info) != size_t{width} * 4) png_error(png, "unsupported pixel layout");
  if (size_t{width} * 4 > std::numeric_limits<size_t>::max() / std::max<size_t>(height, 1))
    png_error(png, "image too large");

  bool allocated = true;
  try {
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t{width} * height * 4);
    rows.resize(height);
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  if (!allocated) png_error(png, "out of memory");
  for (uint32_t y = 0; y < height; ++y) rows[y] = image.pixels.data() + size_t{y} * width * 4;

  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

Result<RgbaImage> decode_png(std::span<const uint8_t> bytes) {
  // The first chunk must be IHDR; its size fields sit right after the signature. The decoder
  // checks them again, but only after it has read every chunk that comes before the pixels.
  if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    const auto be32 = [&](size_t at) {
      return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
             bytes[at + 3];
    };
    TILORA_TRY(check_image_dimensions(be32(16), be32(20)));
  }
  DecodeContext context;
  context.data = bytes.data();
  context.size = bytes.size();
  RgbaImage image;
  std::vector<png_bytep> rows;
  if (!decode_rows(context, image, rows)) return err(context.message);
  return image;
}

Result<RgbaImage> read_png_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::move(bytes).take_error();
  return decode_png(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
}

}  // namespace tilora
