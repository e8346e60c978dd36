#include "store/png_reader.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "common/os_error.h"

namespace tilora {
namespace {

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
  png_read_info(png, info);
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
  DecodeContext context;
  context.data = bytes.data();
  context.size = bytes.size();
  RgbaImage image;
  std::vector<png_bytep> rows;
  if (!decode_rows(context, image, rows)) return err(context.message);
  return image;
}

Result<RgbaImage> read_png_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(os_error_text(errno));
  std::vector<uint8_t> bytes;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return err(os_error_text(error));
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return decode_png(bytes);
}

}  // namespace tilora
