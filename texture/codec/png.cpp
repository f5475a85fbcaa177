// PNG through libpng. libpng reports errors by longjmp, so everything that runs between the
// setjmp and libpng's calls holds only plain values; the image and its storage live in the
// caller's frame.
#include <png.h>

#include <csetjmp>

#include "texture/codec/formats.hpp"
#include "texture/png_write.hpp"

namespace tesmo::codec {
namespace {

struct PngInput {
  std::span<const uint8_t> data;
  size_t position = 0;
  char error[200] = {};
};

void png_read_bytes(png_structp png, png_bytep out, size_t size) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (size > in->data.size() - in->position) png_error(png, TRUNCATED);
  std::memcpy(out, in->data.data() + in->position, size);
  in->position += size;
}

void png_on_error(png_structp png, png_const_charp message) {
  auto* in = static_cast<PngInput*>(png_get_error_ptr(png));
  std::snprintf(in->error, sizeof in->error, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

std::string error_text(const PngInput& in) {
  if (std::strcmp(in.error, TRUNCATED) == 0) return TRUNCATED;
  return std::string("PNG: ") + in.error;
}

struct PngShape {
  uint32_t width = 0, height = 0, channels = 0, sample_bytes = 0;
  int passes = 1;
};

// Reads the header and sets up the conversions to one of the decoded layouts.
bool png_read_header(png_structp png, png_infop info, PngShape& shape) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, png_get_error_ptr(png), png_read_bytes);
  // Text and profile chunks are not needed; their size is bounded all the same.
  png_set_chunk_malloc_max(png, 16u << 20);
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  const int colour = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_swap(png);
  shape.passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  shape.width = png_get_image_width(png, info);
  shape.height = png_get_image_height(png, info);
  shape.channels = png_get_channels(png, info);
  shape.sample_bytes = png_get_bit_depth(png, info) == 16 ? 2 : 1;
  return true;
}

bool read_rows(png_structp png, RowSink& sink, uint32_t height) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (uint32_t y = 0; y < height; ++y) png_read_row(png, sink.next_row(), nullptr);
  return true;
}

bool read_interlaced(png_structp png, uint8_t* pixels, uint64_t row_bytes, uint32_t height, int passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < height; ++y) png_read_row(png, pixels + row_bytes * y, nullptr);
  return true;
}

}  // namespace

DecodeResult decode_png(std::span<const uint8_t> data) {
  PngInput input{data, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, png_on_error, on_warning);
  if (!png) return failed("PNG decoder could not start");
  png_infop info = png_create_info_struct(png);
  struct Release {
    png_structp& png;
    png_infop& info;
    ~Release() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
  } release{png, info};
  if (!info) return failed("PNG decoder could not start");

  PngShape shape;
  if (!png_read_header(png, info, shape)) return failed(error_text(input));
  if (shape.channels < 1 || shape.channels > 4) return failed("PNG: unsupported channel count");
  TESMO_TRY_VOID(check_size(shape.width, shape.height, uint64_t(shape.channels) * shape.sample_bytes));
  RowSink sink(shape.width, shape.height, decoded_kind(shape.channels, shape.sample_bytes));
  if (png_get_rowbytes(png, info) != sink.row_bytes()) return failed("PNG: unexpected row size");

  if (shape.passes == 1) {
    if (!read_rows(png, sink, shape.height)) return failed(error_text(input));
    return std::move(sink).finish();
  }
  // Interlaced rows arrive in seven passes over the whole image, which must exist up front.
  // Deflate packs at most 1032 bytes into one, so a file far smaller than that share of its
  // image cannot hold it.
  if (sink.row_bytes() * shape.height / 1100 > data.size()) return failed(TRUNCATED);
  uint8_t* first = nullptr;
  for (uint32_t y = 0; y < shape.height; ++y) {
    uint8_t* row = sink.next_row();
    if (y == 0) first = row;
  }
  if (!read_interlaced(png, first, sink.row_bytes(), shape.height, shape.passes))
    return failed(error_text(input));
  return std::move(sink).finish();
}

EncodeResult encode_png_image(const ImageView& image) {
  if (image.layout.sample_bytes == 4) return Err{std::string("PNG cannot store float samples")};
  static constexpr PngColour COLOURS[] = {PngColour::Grey, PngColour::GreyAlpha, PngColour::Rgb, PngColour::Rgba};
  return encode_png(PngImage{image.width, image.height, COLOURS[image.layout.channels - 1],
                             uint8_t(image.layout.sample_bytes * 8), image.pixels, {}});
}

}  // namespace tesmo::codec
